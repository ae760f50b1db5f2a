#include "MetadataModel3rdParty/MetadataModelACLenel/LenelReceiver.h"

#include <apr_errno.h>
#include <apr_poll.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/LineSplitter.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/Timestamp.h"
#include "MetadataModelBase/PluginModelBase.h"
#include "MetadataModelHelper/SocketHelper.h"
#include "utility/sysutils/apr/apr_pollset.h"
#include "utility/sysutils/common/system.h"

namespace {

const int kListenBacklog = 1;
const uint32_t kRetryPauseMS = 100;  // between attempts to listen, and after a failed accept
const int kPollTimeoutMS = 1000;
const double kInactivityLimitS = 15.0;
const char* const kKeepAliveLine = "{}";
const char* const kRestoreMarker = "##CONNECTION_RESTORE##";
const char* const kLostMarker = "##CONNECTION_LOST##";

std::string StatusText(apr_status_t status)
{
    char sBuffer[256];
    return apr_strerror(status, sBuffer, sizeof(sBuffer));
}

bool IsKeepAlive(const char* sLine, std::size_t uiLen)
{
    return uiLen == 2 && std::memcmp(sLine, kKeepAliveLine, 2) == 0;
}

}  // namespace

LenelReceiver::LenelReceiver(CMetadataModelBase1* pModel)
    : m_iPort(0),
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

bool LenelReceiver::Start(int iPort, const std::string& strAllowedSenders)
{
    if (!ThreadExists()) {
        m_iPort = iPort;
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

void LenelReceiver::ThreadProc()
{
    m_idThread = std::this_thread::get_id();
    Cont(true);
    while (Cont(false)) {
        // Out of memory while setting up is survived: the receiver pauses and starts over.
        try {
            std::unique_ptr<CSocketHelper> pListener = OpenListener();
            if (pListener) {
                ServeListener(*pListener);
            }
        } catch (const std::bad_alloc&) {
            fprintf(stderr, "[LenelReceiver] out of memory; listening again\n");
            SysUtils::SleepMS(kRetryPauseMS);
        }
    }
    m_idThread = std::thread::id();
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

void LenelReceiver::ServeListener(CSocketHelper& listener)
{
    std::unique_ptr<SysUtils::AprPollSet> pPollSet(CreatePollSet(listener));
    if (!pPollSet) {
        SysUtils::SleepMS(kRetryPauseMS);
        return;
    }
    CActivePollSet active(*this, pPollSet.get());
    while (Cont(false)) {
        if (!Poll(*pPollSet, kPollTimeoutMS)) {
            continue;
        }
        std::unique_ptr<CSocketHelper> pPeer(new CSocketHelper());
        if (listener.Accept(*pPeer) != APR_SUCCESS) {
            // Out of descriptors, for example: the listener stays readable, so pause.
            SysUtils::SleepMS(kRetryPauseMS);
            continue;
        }
        if (IsSenderAllowed(*pPeer)) {
            ServePeer(*pPeer);
        }
    }
}

// A refused peer is closed by its owner at once: no event, nothing read. A peer whose address
// cannot be read is refused as well, unless every sender is allowed.
bool LenelReceiver::IsSenderAllowed(CSocketHelper& peer)
{
    if (m_AllowList.AllowsAny()) {
        return true;
    }
    std::string strAddress;
    uint32_t uiAddress = 0;
    if (peer.GetRemoteAddress(strAddress) == APR_SUCCESS && CSenderAllowList::ParseAddress(strAddress, uiAddress) &&
        m_AllowList.Allows(uiAddress)) {
        return true;
    }
    fprintf(stderr, "[LenelReceiver] refused sender %s: not in Allowed Senders\n",
            strAddress.empty() ? "(unknown address)" : strAddress.c_str());
    return false;
}

// Reports the peer connection's start and end around serving it, whatever ends it.
void LenelReceiver::ServePeer(CSocketHelper& peer)
{
    InvokeEventCallback(kRestoreMarker);
    try {
        ConnectionProcedure(peer);
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "[LenelReceiver] out of memory; closing the peer connection\n");
    }
    InvokeEventCallback(kLostMarker);
}

// Serves buffered lines before polling again: complete lines may wait in the buffer while the
// socket has nothing more to read. The stop request and the inactivity limit are checked between
// lines and once per poll, also while a line is incomplete.
void LenelReceiver::ConnectionProcedure(CSocketHelper& socket)
{
    std::unique_ptr<SysUtils::AprPollSet> pPollSet(CreatePollSet(socket));
    if (!pPollSet) {
        return;
    }
    CActivePollSet active(*this, pPollSet.get());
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
        if (Poll(*pPollSet, kPollTimeoutMS) && !Receive(socket, splitter)) {
            return;
        }
        if (stopwatch.elapse() > kInactivityLimitS) {
            return;
        }
    }
}

// One receive of as many bytes as the buffer takes; false when the connection has ended.
bool LenelReceiver::Receive(CSocketHelper& socket, LineSplitter& splitter)
{
    std::size_t uiRoom = 0;
    char* pArea = splitter.WriteArea(&uiRoom);
    unsigned int uiLen = static_cast<unsigned int>(uiRoom);
    const apr_status_t status = socket.Recv(pArea, &uiLen);
    if (APR_STATUS_IS_EAGAIN(status)) {
        return true;
    }
    if (status != APR_SUCCESS) {
        return false;
    }
    splitter.Commit(uiLen);
    return true;
}

bool LenelReceiver::Poll(SysUtils::AprPollSet& pollSet, int iTimeoutMS)
{
    int32_t iNum = 0;
    const apr_pollfd_t* pReady = nullptr;
    return pollSet.poll(&iNum, &pReady, iTimeoutMS);
}

SysUtils::AprPollSet* LenelReceiver::CreatePollSet(CSocketHelper& socket)
{
    std::unique_ptr<SysUtils::AprPollSet> pPollSet(new SysUtils::AprPollSet(1));
    if (!pPollSet->isValid()) {
        fprintf(stderr, "[LenelReceiver] cannot create a poll set (out of descriptors?)\n");
        return nullptr;
    }
    apr_pollfd_t descriptor;
    std::memset(&descriptor, 0, sizeof(descriptor));
    descriptor.desc_type = APR_POLL_SOCKET;
    descriptor.reqevents = APR_POLLIN;
    descriptor.desc.s = socket.GetSocket();
    descriptor.client_data = nullptr;
    if (!pPollSet->add(&descriptor)) {
        fprintf(stderr, "[LenelReceiver] cannot watch the socket for input\n");
        return nullptr;
    }
    return pPollSet.release();
}

void LenelReceiver::OnRequestPosted()
{
    std::lock_guard<std::mutex> lock(m_mxActivePollSet);
    if (m_pActivePollSet != nullptr) {
        m_pActivePollSet->wakeup();
    }
}

LenelReceiver::CActivePollSet::CActivePollSet(LenelReceiver& receiver, SysUtils::AprPollSet* pPollSet)
    : m_Receiver(receiver), m_pPrevious(nullptr)
{
    std::lock_guard<std::mutex> lock(m_Receiver.m_mxActivePollSet);
    m_pPrevious = m_Receiver.m_pActivePollSet;
    m_Receiver.m_pActivePollSet = pPollSet;
}

LenelReceiver::CActivePollSet::~CActivePollSet()
{
    std::lock_guard<std::mutex> lock(m_Receiver.m_mxActivePollSet);
    m_Receiver.m_pActivePollSet = m_pPrevious;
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

void LenelReceiver::InvokeDataCallback(const char* sData, int iLen)
{
    CMetadataModelBase1::DataCallback(sData, iLen, m_pModel);
}

void LenelReceiver::InvokeEventCallback(const char* sMarker)
{
    CMetadataModelBase1::EventCallback(sMarker, static_cast<int>(std::strlen(sMarker)), m_pModel);
}
