#include "MetadataModel3rdParty/MetadataModelACLenel/PeerSession.h"

#include <apr_portable.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include <cstdio>
#include <new>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/AckSession.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/AckStreamTable.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/LineSplitter.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/PeerKeepAlive.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/RateLimitedLog.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/ReceiverSink.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/Timestamp.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsConnection.h"
#include "MetadataModelHelper/SocketHelper.h"
#include "wire/LenelWire.h"

namespace {

const int kPollTimeoutMS = 1000;
const double kInactivityLimitS = 15.0;

bool IsRetryable(int iError)
{
    return iError == EAGAIN || iError == EWOULDBLOCK || iError == EINTR;
}

// The accepted socket read as it is, without TLS; iFd is its descriptor, for writing.
class CPlainStream {
public:
    CPlainStream(CSocketHelper& socket, int iFd) : m_Socket(socket), m_iFd(iFd) {}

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

    // As much as the socket takes at once; the socket itself blocks, the write never does.
    E_ACK_WRITE Write(const char* pData, std::size_t uiLen, std::size_t* puiWritten)
    {
        const ssize_t iSent = send(m_iFd, pData, uiLen, MSG_DONTWAIT | MSG_NOSIGNAL);
        if (iSent < 0) {
            return IsRetryable(errno) ? eAckBlocked : eAckFailed;
        }
        *puiWritten = static_cast<std::size_t>(iSent);
        return eAckWritten;
    }

private:
    CSocketHelper& m_Socket;
    int m_iFd;
};

// The decrypted stream of a TLS session whose handshake is done, over the socket iFd.
class CTlsStream {
public:
    CTlsStream(CTlsConnection& tls, int iFd) : m_Tls(tls), m_iFd(iFd), m_iEvents(APR_POLLIN), m_strHeld() {}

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

    // Writes only to a socket with room, so that a short record leaves whole. Should the session
    // still hold it back, it owns those bytes: they count as written, and the session is offered
    // them again, first, at the next write.
    E_ACK_WRITE Write(const char* pData, std::size_t uiLen, std::size_t* puiWritten)
    {
        pollfd entry{m_iFd, POLLOUT, 0};
        if (poll(&entry, 1, 0) <= 0 || (entry.revents & POLLOUT) == 0) {
            return (entry.revents & (POLLERR | POLLHUP)) != 0 ? eAckFailed : eAckBlocked;
        }
        if (!m_strHeld.empty()) {
            const E_TLS_STEP eStep = WriteWhole(m_strHeld.data(), m_strHeld.size());
            if (eStep != eTlsDone) {
                return eStep == eTlsEnded ? eAckFailed : eAckBlocked;
            }
            m_strHeld.clear();
        }
        const E_TLS_STEP eStep = WriteWhole(pData, uiLen);
        if (eStep == eTlsEnded) {
            return eAckFailed;
        }
        if (eStep != eTlsDone) {
            m_strHeld.assign(pData, uiLen);
        }
        *puiWritten = uiLen;
        return eAckWritten;
    }

private:
    E_TLS_STEP WriteWhole(const char* pData, std::size_t uiLen)
    {
        std::size_t uiWritten = uiLen;
        return m_Tls.Write(pData, &uiWritten);
    }

    CTlsConnection& m_Tls;
    int m_iFd;
    apr_int16_t m_iEvents;
    std::string m_strHeld;  // bytes the session holds from a write that it could not finish
};

}  // namespace

CPeerSession::CPeerSession(CSocketHelper& peer, const std::string& strAddress, CTlsConnection* pTls,
                           CReceiverPoll& poll, IReceiverSink& sink, CRateLimitedLog& log)
    : m_Peer(peer), m_strAddress(strAddress), m_pTls(pTls), m_Poll(poll), m_Sink(sink), m_Log(log),
      m_pAckStreams(nullptr), m_bPeerUp(false)
{
}

void CPeerSession::Acknowledge(CAckStreamTable& streams)
{
    m_pAckStreams = &streams;
}

std::string CPeerSession::RefusalLine(const std::string& strAddress, const std::string& strReason)
{
    return "refused sender " + strAddress + ": " + strReason;
}

// A peer that cannot be watched yet waits in its socket, data and all, until it can or a stop
// arrives. Without TCP's checks the sender is still served, by the inactivity limit alone.
void CPeerSession::Run()
{
    apr_os_sock_t iFd = -1;
    if (apr_os_sock_get(&iFd, m_Peer.GetSocket()) != APR_SUCCESS) {
        iFd = -1;
    }
    std::string strError = "no socket descriptor";
    if (iFd < 0 || !CPeerKeepAlive::Apply(iFd, strError)) {
        m_Log.Note("sender " + m_strAddress + ": no TCP keep-alive (" + strError + ")");
    }
    CReceiverPoll::CWatchedSocket watched(m_Poll, m_Peer);
    if (!watched.IsWatched()) {
        return;
    }
    if (m_pTls != nullptr) {
        CTlsStream stream(*m_pTls, iFd);
        ServeStream(stream, watched);
        m_pTls->Shutdown();
        return;
    }
    CPlainStream stream(m_Peer, iFd);
    ServeStream(stream, watched);
}

// Reports the peer connection's start and end around serving it, whatever ends it.
template <typename TStream>
void CPeerSession::ServeStream(TStream& stream, CReceiverPoll::CWatchedSocket& watched)
{
    try {
        if (m_pAckStreams != nullptr) {
            CAckSession ack(*m_pAckStreams, AckSender(), m_strAddress, m_Log);
            ReadLines(stream, watched, &ack);
            ReportSkipped(ack);
        } else {
            PeerUp();
            ReadLines(stream, watched, nullptr);
        }
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "[LenelReceiver] out of memory; closing the peer connection\n");
    }
    if (m_bPeerUp) {
        m_Sink.OnPeerDown();
    }
}

void CPeerSession::PeerUp()
{
    m_bPeerUp = true;
    m_Sink.OnPeerUp();
}

// Whose the acknowledged streams are: in "mutual" mode the names of the certificate that passed
// the sender-name check, so a certified sender keeps its streams wherever it connects from and
// reaches no other's; otherwise its address.
std::string CPeerSession::AckSender() const
{
    const std::vector<std::string> vNames =
        m_pTls != nullptr ? m_pTls->SenderCertificateNames() : std::vector<std::string>();
    if (vNames.empty()) {
        return m_strAddress;
    }
    std::string strSender = "certificate";
    for (const std::string& strName : vNames) {
        strSender += " " + strName;
    }
    return strSender;
}

// Serves buffered lines before polling again: complete lines may wait in the buffer, and
// decrypted bytes in the stream, while the socket has nothing more to read. The stop request and
// the inactivity limit are checked between lines and once per poll, also while a line is
// incomplete. The limit is judged only once every complete line that has arrived is delivered:
// when it has passed, what the socket holds is read once more, so a line that came in at the
// last moment is delivered (and restarts the stopwatch) rather than lost with the connection.
// On an acknowledged stream (pAck) the confirmations go out after every line and before every
// poll, a poll waits no longer than the next one is due, and the newest goes out before the
// connection closes, whoever closes it.
template <typename TStream>
void CPeerSession::ReadLines(TStream& stream, CReceiverPoll::CWatchedSocket& watched, CAckSession* pAck)
{
    LineSplitter splitter;
    Timestamp stopwatch;
    bool bLastLookTaken = false;
    const CAckConfirmer::FnWrite fnWrite = [&stream](const char* pData, std::size_t uiLen, std::size_t* puiWritten) {
        return stream.Write(pData, uiLen, puiWritten);
    };
    while (m_Poll.Continue()) {
        const char* sLine = nullptr;
        std::size_t uiLen = 0;
        if (splitter.NextLine(&sLine, &uiLen)) {
            if (!TakeLine(sLine, uiLen, pAck)) {
                break;
            }
            if (pAck != nullptr) {
                pAck->Flush(fnWrite);
            }
            stopwatch.reset();
            bLastLookTaken = false;
            continue;
        }
        NoteDiscardedLines(splitter.TakeDiscardedLines());
        // Every line feed counts as a sign of life, a discarded line's too.
        if (splitter.TakeDiscardedLineEnd()) {
            stopwatch.reset();
        }
        if (pAck != nullptr) {
            pAck->Flush(fnWrite);
        }
        const bool bOverLimit = stopwatch.elapse() > kInactivityLimitS;
        if (bOverLimit && bLastLookTaken) {
            break;
        }
        const int iWaitMS = pAck != nullptr ? pAck->WaitMS(kPollTimeoutMS) : kPollTimeoutMS;
        const int iTimeoutMS = bOverLimit ? 0 : iWaitMS;
        const bool bReadable = stream.HasPending() || watched.AwaitReady(stream.Events(), iTimeoutMS);
        if (!bReadable) {
            m_Log.SayDue();
        } else if (!stream.Receive(splitter)) {
            break;
        }
        bLastLookTaken = bOverLimit;
    }
    if (pAck != nullptr) {
        pAck->FlushLast(fnWrite);
    }
}

// Hands an event line to the sink; false when the connection must end.
bool CPeerSession::TakeLine(const char* sLine, std::size_t uiLen, CAckSession* pAck)
{
    if (pAck == nullptr) {
        if (!LenelWire::IsKeepAlive(sLine, uiLen)) {
            m_Sink.OnPeerLine(sLine, uiLen);
        }
        return true;
    }
    const char* sEvent = nullptr;
    std::size_t uiEventLen = 0;
    const E_ACK_TAKE eTake = pAck->Take(sLine, uiLen, &sEvent, &uiEventLen);
    if (eTake == eAckTakeNamed) {
        PeerUp();
    }
    if (eTake == eAckTakeDeliver) {
        m_Sink.OnPeerLine(sEvent, uiEventLen);
        pAck->Delivered();  // only now may the line be confirmed
    }
    return eTake != eAckTakeEnd;
}

// Replays are the protocol at work, yet worth a line: they show a sender that had to resend.
void CPeerSession::ReportSkipped(const CAckSession& ack)
{
    if (ack.Skipped() > 0) {
        m_Log.Note("acknowledged stream " + ack.Name() + " from " + m_strAddress + ": " +
                   std::to_string(ack.Skipped()) + " line(s) skipped on one connection, replayed or out of order");
    }
}

void CPeerSession::NoteDiscardedLines(unsigned long ulCount)
{
    for (unsigned long ul = 0; ul < ulCount; ++ul) {
        m_Log.Note("sender " + m_strAddress + ": discarded a line longer than " +
                   std::to_string(LineSplitter::kMaxLineLength) + " bytes");
    }
}
