#include "MetadataModel3rdParty/MetadataModelACLenel/PeerSession.h"

#include <apr_portable.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

#include "MetadataModel3rdParty/MetadataModelACLenel/LineSplitter.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/PeerKeepAlive.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/ReceiverSink.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/Timestamp.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsConnection.h"
#include "MetadataModelHelper/SocketHelper.h"
#include "utility/sysutils/common/system.h"

namespace {

const int kPollTimeoutMS = 1000;
const double kInactivityLimitS = 15.0;
const int64_t kHandshakeLimitMS = 10000;
const char* const kKeepAliveLine = "{}";

bool IsKeepAlive(const char* sLine, std::size_t uiLen)
{
    return uiLen == 2 && std::memcmp(sLine, kKeepAliveLine, 2) == 0;
}

// The accepted socket read as it is, without TLS.
class CPlainStream {
public:
    explicit CPlainStream(CSocketHelper& socket) : m_Socket(socket) {}

    bool HasPending() const { return false; }
    apr_int16_t Events() const { return APR_POLLIN; }

    // One receive of as many bytes as the buffer takes; false when the connection has ended.
    bool Receive(LineSplitter& splitter)
    {
        std::size_t uiRoom = 0;
        char* pArea = splitter.WriteArea(&uiRoom);
        unsigned int uiLen = static_cast<unsigned int>(uiRoom);
        const apr_status_t status = m_Socket.Recv(pArea, &uiLen);
        if (APR_STATUS_IS_EAGAIN(status)) {
            return true;
        }
        if (status != APR_SUCCESS) {
            return false;
        }
        splitter.Commit(uiLen);
        return true;
    }

private:
    CSocketHelper& m_Socket;
};

// The decrypted stream of a TLS session whose handshake is done.
class CTlsStream {
public:
    explicit CTlsStream(CTlsConnection& tls) : m_Tls(tls), m_iEvents(APR_POLLIN) {}

    bool HasPending() const { return m_Tls.HasPending(); }
    // What the session waits for: a sender's key update, for one, may need to write.
    apr_int16_t Events() const { return m_iEvents; }

    // One read of as many decrypted bytes as the buffer takes; false when the session has ended.
    bool Receive(LineSplitter& splitter)
    {
        std::size_t uiRoom = 0;
        char* pArea = splitter.WriteArea(&uiRoom);
        const E_TLS_STEP eStep = m_Tls.Read(pArea, &uiRoom);
        m_iEvents = eStep == eTlsWantWrite ? APR_POLLOUT : APR_POLLIN;
        if (eStep == eTlsEnded) {
            return false;
        }
        splitter.Commit(uiRoom);
        return true;
    }

private:
    CTlsConnection& m_Tls;
    apr_int16_t m_iEvents;
};

}  // namespace

CPeerSession::CPeerSession(CSocketHelper& peer, const std::string& strAddress, const CTlsContext* pTls,
                           CReceiverPoll& poll, IReceiverSink& sink, FnRefuse fnRefuse)
    : m_Peer(peer), m_strAddress(strAddress), m_pTls(pTls), m_Poll(poll), m_Sink(sink), m_fnRefuse(std::move(fnRefuse))
{
}

// A peer that cannot be watched yet waits in its socket, data and all, until it can or a stop
// arrives. Without TCP's checks the sender is still served, by the inactivity limit alone.
void CPeerSession::Run()
{
    apr_os_sock_t iFd = -1;
    std::string strError;
    if (apr_os_sock_get(&iFd, m_Peer.GetSocket()) != APR_SUCCESS || !CPeerKeepAlive::Apply(iFd, strError)) {
        fprintf(stderr, "[LenelReceiver] sender %s: no TCP keep-alive (%s)\n", m_strAddress.c_str(), strError.c_str());
    }
    CReceiverPoll::CWatchedSocket watched(m_Poll, m_Peer);
    if (!watched.IsWatched()) {
        return;
    }
    if (m_pTls != nullptr) {
        RunTls(watched);
        return;
    }
    CPlainStream stream(m_Peer);
    ServeStream(stream, watched);
}

// Like a refused sender, a peer whose handshake fails raises no event and delivers nothing.
void CPeerSession::RunTls(CReceiverPoll::CWatchedSocket& watched)
{
    apr_os_sock_t iFd = -1;
    CTlsConnection tls(*m_pTls);
    if (apr_os_sock_get(&iFd, m_Peer.GetSocket()) != APR_SUCCESS || !tls.Attach(iFd)) {
        m_fnRefuse(m_strAddress, "cannot start TLS (" + tls.Reason() + ")");
        return;
    }
    if (!CompleteHandshake(tls, watched)) {
        return;
    }
    CTlsStream stream(tls);
    ServeStream(stream, watched);
    tls.Shutdown();
}

// Drives the handshake from the thread's one poll set, watching for whatever the session waits
// for. Stop requests are seen as at any other time; a sender gets at most kHandshakeLimitMS.
bool CPeerSession::CompleteHandshake(CTlsConnection& tls, CReceiverPoll::CWatchedSocket& watched)
{
    const int64_t llDeadlineMS = SysUtils::GetTimeCountMS() + kHandshakeLimitMS;
    while (m_Poll.Continue()) {
        const E_TLS_STEP eStep = tls.Handshake();
        if (eStep == eTlsDone) {
            return true;
        }
        if (eStep == eTlsEnded) {
            m_fnRefuse(m_strAddress, "TLS handshake failed: " + tls.Reason());
            return false;
        }
        const int64_t llLeftMS = llDeadlineMS - SysUtils::GetTimeCountMS();
        if (llLeftMS <= 0) {
            m_fnRefuse(m_strAddress, "TLS handshake not finished within 10 s");
            return false;
        }
        watched.AwaitReady(eStep == eTlsWantWrite ? APR_POLLOUT : APR_POLLIN,
                           static_cast<int>(std::min<int64_t>(llLeftMS, kPollTimeoutMS)));
    }
    return false;
}

// Reports the peer connection's start and end around serving it, whatever ends it.
template <typename TStream>
void CPeerSession::ServeStream(TStream& stream, CReceiverPoll::CWatchedSocket& watched)
{
    m_Sink.OnPeerUp();
    try {
        ReadLines(stream, watched);
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "[LenelReceiver] out of memory; closing the peer connection\n");
    }
    m_Sink.OnPeerDown();
}

// Serves buffered lines before polling again: complete lines may wait in the buffer, and
// decrypted bytes in the stream, while the socket has nothing more to read. The stop request and
// the inactivity limit are checked between lines and once per poll, also while a line is
// incomplete. The limit is judged only once every complete line that has arrived is delivered:
// when it has passed, what the socket holds is read once more, so a line that came in at the
// last moment is delivered (and restarts the stopwatch) rather than lost with the connection.
template <typename TStream>
void CPeerSession::ReadLines(TStream& stream, CReceiverPoll::CWatchedSocket& watched)
{
    LineSplitter splitter;
    Timestamp stopwatch;
    bool bLastLookTaken = false;
    while (m_Poll.Continue()) {
        const char* sLine = nullptr;
        std::size_t uiLen = 0;
        if (splitter.NextLine(&sLine, &uiLen)) {
            if (!IsKeepAlive(sLine, uiLen)) {
                m_Sink.OnPeerLine(sLine, uiLen);
            }
            stopwatch.reset();
            bLastLookTaken = false;
            continue;
        }
        // Every line feed counts as a sign of life, a discarded line's too.
        if (splitter.TakeDiscardedLineEnd()) {
            stopwatch.reset();
        }
        const bool bOverLimit = stopwatch.elapse() > kInactivityLimitS;
        if (bOverLimit && bLastLookTaken) {
            return;
        }
        const int iTimeoutMS = bOverLimit ? 0 : kPollTimeoutMS;
        const bool bReadable = stream.HasPending() || watched.AwaitReady(stream.Events(), iTimeoutMS);
        if (bReadable && !stream.Receive(splitter)) {
            return;
        }
        bLastLookTaken = bOverLimit;
    }
}
