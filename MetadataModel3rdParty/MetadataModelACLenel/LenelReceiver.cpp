#include "MetadataModel3rdParty/MetadataModelACLenel/LenelReceiver.h"

#include <apr_errno.h>
#include <apr_poll.h>
#include <apr_portable.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/LineSplitter.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/Timestamp.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsConnection.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsContext.h"
#include "MetadataModelBase/ConnectionMarkers.h"
#include "MetadataModelBase/PluginModelBase.h"
#include "MetadataModelHelper/SocketHelper.h"
#include "utility/sysutils/apr/apr_pollset.h"
#include "utility/sysutils/common/system.h"

namespace {

const int kListenBacklog = 1;
const uint32_t kRetryPauseMS = 100;  // between attempts to listen, and after a failed accept
const int kPollTimeoutMS = 1000;
const double kInactivityLimitS = 15.0;
const int64_t kHandshakeLimitMS = 10000;
const char* const kKeepAliveLine = "{}";
const char* const kUnknownAddress = "(unknown address)";

std::string StatusText(apr_status_t status)
{
    char sBuffer[256];
    return apr_strerror(status, sBuffer, sizeof(sBuffer));
}

bool IsKeepAlive(const char* sLine, std::size_t uiLen)
{
    return uiLen == 2 && std::memcmp(sLine, kKeepAliveLine, 2) == 0;
}

std::string PeerAddress(CSocketHelper& peer)
{
    std::string strAddress;
    return peer.GetRemoteAddress(strAddress) == APR_SUCCESS ? strAddress : kUnknownAddress;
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

LenelReceiver::LenelReceiver(CMetadataModelBase1* pModel)
    : m_iPort(0),
      m_AllowList(),
      m_pTls(),
      m_RefusalLog(SysUtils::GetTimeCountMS),
      m_bContinue(false),
      m_pModel(pModel),
      m_idThread(std::thread::id()),
      m_mxActivePollSet(),
      m_pActivePollSet(nullptr)
{
}

LenelReceiver::~LenelReceiver()
{
    if (ThreadExists()) {
        Stop();
    }
}

bool LenelReceiver::Start(int iPort, const std::string& strAllowedSenders, std::shared_ptr<const CTlsContext> pTls)
{
    if (!ThreadExists()) {
        m_iPort = iPort;
        m_pTls = pTls && pTls->IsOn() ? std::move(pTls) : nullptr;
        std::string strError;
        if (!m_AllowList.Parse(strAllowedSenders, strError)) {
            fprintf(stderr, "[LenelReceiver] Allowed Senders unusable (%s); refusing every sender\n",
                    strError.c_str());
        }
    }
    return CreateThread();
}

bool LenelReceiver::Stop()
{
    CallWorker(0, nullptr);
    return CloseThread();
}

bool LenelReceiver::IsReceiverThread() const
{
    return m_idThread.load() == std::this_thread::get_id();
}

// One poll set serves the whole thread, holding the listener or the peer being served: serving a
// sender then needs no descriptor beyond its socket, so a process short of descriptors never
// drops a connection that has already been accepted.
void LenelReceiver::ThreadProc()
{
    m_idThread = std::this_thread::get_id();
    Cont(true);
    std::unique_ptr<SysUtils::AprPollSet> pPollSet = CreatePollSet();
    if (pPollSet) {
        CActivePollSet active(*this, pPollSet.get());
        while (Cont(false)) {
            // Out of memory while setting up is survived: the receiver pauses and starts over.
            try {
                std::unique_ptr<CSocketHelper> pListener = OpenListener();
                if (pListener) {
                    ServeListener(*pListener, *pPollSet);
                }
            } catch (const std::bad_alloc&) {
                fprintf(stderr, "[LenelReceiver] out of memory; listening again\n");
                SysUtils::SleepMS(kRetryPauseMS);
            }
        }
    }
    m_idThread = std::thread::id();
}

// Tries until fnAttempt succeeds or a stop arrives, pausing between attempts; a failure is
// reported once.
template <typename FnAttempt>
bool LenelReceiver::RetryUntilDone(FnAttempt fnAttempt, const char* sFailure)
{
    bool bReported = false;
    while (Cont(false)) {
        if (fnAttempt()) {
            return true;
        }
        if (!bReported) {
            fprintf(stderr, "[LenelReceiver] %s; retrying\n", sFailure);
            bReported = true;
        }
        SysUtils::SleepMS(kRetryPauseMS);
    }
    return false;
}

std::unique_ptr<SysUtils::AprPollSet> LenelReceiver::CreatePollSet()
{
    std::unique_ptr<SysUtils::AprPollSet> pPollSet;
    RetryUntilDone(
        [&pPollSet]() {
            pPollSet.reset(new (std::nothrow) SysUtils::AprPollSet(1));
            if (pPollSet && !pPollSet->isValid()) {
                pPollSet.reset();
            }
            return pPollSet != nullptr;
        },
        "cannot create a poll set (out of descriptors?)");
    return pPollSet;
}

// Retries the port until it opens or a stop arrives. Every attempt uses a fresh socket object, so
// a port held elsewhere for a long time costs no memory; the failure is reported once.
std::unique_ptr<CSocketHelper> LenelReceiver::OpenListener()
{
    bool bReported = false;
    while (Cont(false)) {
        std::unique_ptr<CSocketHelper> pListener(new CSocketHelper());
        const apr_status_t status = pListener->Listen(static_cast<WORD>(m_iPort), kListenBacklog);
        if (status == APR_SUCCESS) {
            if (bReported) {
                fprintf(stderr, "[LenelReceiver] listening on port %d\n", m_iPort);
            }
            return pListener;
        }
        if (!bReported) {
            fprintf(stderr, "[LenelReceiver] cannot listen on port %d (%s); retrying\n", m_iPort,
                    StatusText(status).c_str());
            bReported = true;
        }
        SysUtils::SleepMS(kRetryPauseMS);
    }
    return nullptr;
}

void LenelReceiver::ServeListener(CSocketHelper& listener, SysUtils::AprPollSet& pollSet)
{
    while (Cont(false)) {
        std::unique_ptr<CSocketHelper> pPeer = AcceptPeer(listener, pollSet);
        if (!pPeer || !IsSenderAllowed(*pPeer)) {
            continue;
        }
        if (m_pTls) {
            ServeTlsPeer(*pPeer, pollSet);
        } else {
            ServePeer(*pPeer, pollSet);
        }
    }
}

// The listener is watched only while no peer is served: a second sender waiting in the backlog
// would otherwise keep every poll of the peer awake. Null when a stop arrived first.
std::unique_ptr<CSocketHelper> LenelReceiver::AcceptPeer(CSocketHelper& listener, SysUtils::AprPollSet& pollSet)
{
    CWatchedSocket watched(*this, pollSet, listener);
    if (!watched.IsWatched()) {
        return nullptr;
    }
    while (Cont(false)) {
        if (!Poll(pollSet, kPollTimeoutMS)) {
            Say(m_RefusalLog.TakeDue());
            continue;
        }
        std::unique_ptr<CSocketHelper> pPeer(new CSocketHelper());
        if (listener.Accept(*pPeer) == APR_SUCCESS) {
            return pPeer;
        }
        // Out of descriptors, for example: the listener stays readable, so pause.
        SysUtils::SleepMS(kRetryPauseMS);
    }
    return nullptr;
}

// A refused peer is closed by its owner at once: no event, nothing read. A peer whose address
// cannot be read is refused as well, unless every sender is allowed.
bool LenelReceiver::IsSenderAllowed(CSocketHelper& peer)
{
    if (m_AllowList.AllowsAny()) {
        return true;
    }
    const std::string strAddress = PeerAddress(peer);
    uint32_t uiAddress = 0;
    if (CSenderAllowList::ParseAddress(strAddress, uiAddress) && m_AllowList.Allows(uiAddress)) {
        return true;
    }
    ReportRefusal(strAddress, "not in Allowed Senders");
    return false;
}

// A peer that cannot be watched yet waits in its socket, data and all, until it can or a stop
// arrives.
void LenelReceiver::ServePeer(CSocketHelper& peer, SysUtils::AprPollSet& pollSet)
{
    CWatchedSocket watched(*this, pollSet, peer);
    if (!watched.IsWatched()) {
        return;
    }
    CPlainStream stream(peer);
    ServeStream(stream, watched, pollSet);
}

// Like a refused sender, a peer whose handshake fails raises no event and delivers nothing.
void LenelReceiver::ServeTlsPeer(CSocketHelper& peer, SysUtils::AprPollSet& pollSet)
{
    CWatchedSocket watched(*this, pollSet, peer);
    if (!watched.IsWatched()) {
        return;
    }
    const std::string strAddress = PeerAddress(peer);
    apr_os_sock_t iFd = -1;
    CTlsConnection tls(*m_pTls);
    if (apr_os_sock_get(&iFd, peer.GetSocket()) != APR_SUCCESS || !tls.Attach(iFd)) {
        ReportRefusal(strAddress, "cannot start TLS (" + tls.Reason() + ")");
        return;
    }
    if (!CompleteHandshake(tls, watched, pollSet, strAddress)) {
        return;
    }
    CTlsStream stream(tls);
    ServeStream(stream, watched, pollSet);
    tls.Shutdown();
}

// Drives the handshake from the thread's one poll set, watching for whatever the session waits
// for. Stop requests are seen as at any other time; a sender gets at most kHandshakeLimitMS.
bool LenelReceiver::CompleteHandshake(CTlsConnection& tls, CWatchedSocket& watched, SysUtils::AprPollSet& pollSet,
                                      const std::string& strAddress)
{
    const int64_t llDeadlineMS = SysUtils::GetTimeCountMS() + kHandshakeLimitMS;
    while (Cont(false)) {
        const E_TLS_STEP eStep = tls.Handshake();
        if (eStep == eTlsDone) {
            return true;
        }
        if (eStep == eTlsEnded) {
            ReportRefusal(strAddress, "TLS handshake failed: " + tls.Reason());
            return false;
        }
        const int64_t llLeftMS = llDeadlineMS - SysUtils::GetTimeCountMS();
        if (llLeftMS <= 0) {
            ReportRefusal(strAddress, "TLS handshake not finished within 10 s");
            return false;
        }
        AwaitReady(watched, eStep == eTlsWantWrite ? APR_POLLOUT : APR_POLLIN, pollSet,
                   static_cast<int>(std::min<int64_t>(llLeftMS, kPollTimeoutMS)));
    }
    return false;
}

// Reports the peer connection's start and end around serving it, whatever ends it.
template <typename TStream>
void LenelReceiver::ServeStream(TStream& stream, CWatchedSocket& watched, SysUtils::AprPollSet& pollSet)
{
    InvokeEventCallback(CONNECTION_RESTORE_MARKER);
    try {
        ConnectionProcedure(stream, watched, pollSet);
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "[LenelReceiver] out of memory; closing the peer connection\n");
    }
    InvokeEventCallback(CONNECTION_LOST_MARKER);
}

// Serves buffered lines before polling again: complete lines may wait in the buffer, and
// decrypted bytes in the stream, while the socket has nothing more to read. The stop request and
// the inactivity limit are checked between lines and once per poll, also while a line is
// incomplete.
template <typename TStream>
void LenelReceiver::ConnectionProcedure(TStream& stream, CWatchedSocket& watched, SysUtils::AprPollSet& pollSet)
{
    LineSplitter splitter;
    Timestamp stopwatch;
    while (Cont(false)) {
        const char* sLine = nullptr;
        std::size_t uiLen = 0;
        if (splitter.NextLine(&sLine, &uiLen)) {
            if (!IsKeepAlive(sLine, uiLen)) {
                InvokeDataCallback(sLine, static_cast<int>(uiLen));
            }
            stopwatch.reset();
            continue;
        }
        // Every line feed counts as a sign of life, a discarded line's too.
        if (splitter.TakeDiscardedLineEnd()) {
            stopwatch.reset();
        }
        const bool bReadable = stream.HasPending() || AwaitReady(watched, stream.Events(), pollSet, kPollTimeoutMS);
        if (bReadable && !stream.Receive(splitter)) {
            return;
        }
        if (stopwatch.elapse() > kInactivityLimitS) {
            return;
        }
    }
}

// A socket that cannot be watched for new events right now is tried again after a pause.
bool LenelReceiver::AwaitReady(CWatchedSocket& watched, apr_int16_t iEvents, SysUtils::AprPollSet& pollSet,
                               int iTimeoutMS)
{
    if (!watched.Watch(iEvents)) {
        SysUtils::SleepMS(kRetryPauseMS);
        return false;
    }
    return Poll(pollSet, iTimeoutMS);
}

bool LenelReceiver::Poll(SysUtils::AprPollSet& pollSet, int iTimeoutMS)
{
    int32_t iNum = 0;
    const apr_pollfd_t* pReady = nullptr;
    return pollSet.poll(&iNum, &pReady, iTimeoutMS);
}

apr_pollfd_t LenelReceiver::InputDescriptor(CSocketHelper& socket)
{
    apr_pollfd_t descriptor;
    std::memset(&descriptor, 0, sizeof(descriptor));
    descriptor.desc_type = APR_POLL_SOCKET;
    descriptor.reqevents = APR_POLLIN;
    descriptor.desc.s = socket.GetSocket();
    descriptor.client_data = nullptr;
    return descriptor;
}

void LenelReceiver::OnRequestPosted()
{
    std::lock_guard<std::mutex> lock(m_mxActivePollSet);
    if (m_pActivePollSet != nullptr) {
        m_pActivePollSet->wakeup();
    }
}

LenelReceiver::CActivePollSet::CActivePollSet(LenelReceiver& receiver, SysUtils::AprPollSet* pPollSet)
    : m_Receiver(receiver)
{
    std::lock_guard<std::mutex> lock(m_Receiver.m_mxActivePollSet);
    m_Receiver.m_pActivePollSet = pPollSet;
}

LenelReceiver::CActivePollSet::~CActivePollSet()
{
    std::lock_guard<std::mutex> lock(m_Receiver.m_mxActivePollSet);
    m_Receiver.m_pActivePollSet = nullptr;
}

LenelReceiver::CWatchedSocket::CWatchedSocket(LenelReceiver& receiver, SysUtils::AprPollSet& pollSet,
                                              CSocketHelper& socket)
    : m_PollSet(pollSet), m_Descriptor(InputDescriptor(socket)), m_bWatched(false)
{
    m_bWatched = receiver.RetryUntilDone([this]() { return m_PollSet.add(&m_Descriptor); },
                                         "cannot watch a socket for input");
}

bool LenelReceiver::CWatchedSocket::Watch(apr_int16_t iEvents)
{
    if (m_bWatched && m_Descriptor.reqevents == iEvents) {
        return true;
    }
    if (m_bWatched) {
        m_PollSet.remove(&m_Descriptor);
    }
    m_Descriptor.reqevents = iEvents;
    m_bWatched = m_PollSet.add(&m_Descriptor);
    return m_bWatched;
}

// Taken out before the socket closes, so the set never holds a descriptor number that another
// socket may reuse.
LenelReceiver::CWatchedSocket::~CWatchedSocket()
{
    if (m_bWatched) {
        m_PollSet.remove(&m_Descriptor);
    }
}

bool LenelReceiver::Cont(bool bStart)
{
    if (bStart) {
        m_bContinue = true;
        return true;
    }
    if (!m_bContinue) {
        return false;
    }
    uint32_t uRequest = 0;
    if (CheckRequest(&uRequest)) {
        Reply(0);
        m_bContinue = false;
    }
    return m_bContinue;
}

void LenelReceiver::ReportRefusal(const std::string& strAddress, const std::string& strReason)
{
    Say(m_RefusalLog.Note(strAddress, strReason));
}

void LenelReceiver::Say(const std::vector<std::string>& vLines)
{
    for (const std::string& strLine : vLines) {
        fprintf(stderr, "[LenelReceiver] %s\n", strLine.c_str());
    }
}

void LenelReceiver::InvokeDataCallback(const char* sData, int iLen)
{
    CMetadataModelBase1::DataCallback(sData, iLen, m_pModel);
}

void LenelReceiver::InvokeEventCallback(const char* sMarker)
{
    CMetadataModelBase1::EventCallback(sMarker, static_cast<int>(std::strlen(sMarker)), m_pModel);
}
