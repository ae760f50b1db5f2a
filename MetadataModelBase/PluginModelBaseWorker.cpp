#include "MetadataModelBase/PluginModelBase.h"

#include <cstdio>
#include <memory>
#include <new>
#include <string>

#include "utility/sysutils/apr/apr_cond.h"
#include "utility/sysutils/common/assertion.h"
#include "utility/sysutils/common/system.h"

namespace {

const uint32_t kWorkerPassPauseMS = 100;
const uint64_t kReconnectIntervalMS = 10000;
const uint32_t kWorkerStopRequest = 0;
const uint32_t kWorkerStopReply = 0;
const uint32_t kWorkerGoOnReply = 0xFFFFFFFFu;
const char kNoReason[] = "the model could not connect and gave no reason";

}  // namespace

bool CMetadataModelBase1::Initialize()
{
    if (m_bInitialized) {
        MDS_ASSERT_FAIL(PLUGIN_MODEL_BASE_SOURCE);
        return true;
    }
    if (!InitialModel()) {
        return false;
    }
    {
        SysUtils::CriticalSectionLock lock(&m_csMessageQueue);
        m_bAcceptWaiters = true;
    }
    if (!CreateThread()) {
        ReleaseWaiters();
        return false;
    }
    m_bInitialized = true;
    return true;
}

bool CMetadataModelBase1::Uninitialize()
{
    // The stop hand-shake waits for the worker, which must not wait for itself.
    if (IsModelThread()) {
        MDS_ASSERT_FAIL(PLUGIN_MODEL_BASE_SOURCE);
        return false;
    }
    if (!m_bInitialized) {
        MDS_ASSERT_FAIL(PLUGIN_MODEL_BASE_SOURCE);
        return true;
    }
    {
        // A later Initialize must not connect unasked: neither a queued connect nor reconnection
        // survives. Changed under the lock the reconnect check queues under.
        SysUtils::CriticalSectionLock lock(&m_csMessageQueue);
        m_bUninitializing = true;
        m_bConnectRequested = false;
        SetReconnect(false);
        WithdrawConnectRequests();
    }
    const bool bStopped = StopWorker();
    m_bUninitializing = false;
    return bStopped;
}

// Disconnects, ends the worker and undoes InitialModel; false when a step fails.
bool CMetadataModelBase1::StopWorker()
{
    if (m_eStatus != eMETADATA_STATUS_DISCONNECT) {
        // Out of memory here must not end the host (a release runs this from a destructor): the
        // worker's stop below disconnects as well, allocating nothing.
        try {
            Disconnect(true);
        } catch (const std::bad_alloc&) {
            MDS_ASSERT_FAIL(PLUGIN_MODEL_BASE_SOURCE);
        }
    }
    uint32_t uReply = 0;
    if (!CallWorker(kWorkerStopRequest, &uReply)) {
        return false;
    }
    if (!CloseThread()) {
        return false;
    }
    if (!UninitialModel()) {
        return false;
    }
    m_bInitialized = false;
    return true;
}

bool CMetadataModelBase1::Connect(bool bSync)
{
    const bool bWaited = PostRequest(eMETADATA_MSG_CONNECT, bSync);
    // A request withdrawn by a running Uninitialize, or carried out just before it, leaves no
    // connection behind.
    const bool bResult =
        !bSync || (m_eStatus == eMETADATA_STATUS_CONNECTED && !(bWaited && m_bUninitializing));
    {
        // The reconnect interval starts now; a Disconnect made meanwhile keeps it disarmed.
        SysUtils::CriticalSectionLock lock(&m_csMessageQueue);
        if (m_bConnectRequested) {
            SetReconnect(true);
        }
    }
    return bResult;
}

bool CMetadataModelBase1::Disconnect(bool bSync)
{
    PostRequest(eMETADATA_MSG_DISCONNECT, bSync);
    return !bSync || m_eStatus == eMETADATA_STATUS_DISCONNECT;
}

// Queues a connect or disconnect; with bSync it waits until the worker has handled it, unless
// waiting is impossible: on the model's own threads (it would wait for itself) or while no
// worker runs to answer. Either way the caller then reads the state as it is. True when it waited,
// or when Uninitialize withdrew the request.
bool CMetadataModelBase1::PostRequest(EMetadataMessage eMsg, bool bSync)
{
    std::unique_ptr<SysUtils::AprCond> pEvent;
    if (bSync && !IsModelThread()) {
        pEvent.reset(new SysUtils::AprCond(false));
    }
    bool bWaiting = false;
    {
        SysUtils::CriticalSectionLock lock(&m_csMessageQueue);
        // A connect that comes in while Uninitialize runs, after it withdrew the queued ones, is
        // withdrawn the same way: queued, or marked as requested, it would outlive the worker and
        // connect a later Initialize unasked.
        if (eMsg == eMETADATA_MSG_CONNECT && m_bUninitializing) {
            return true;
        }
        // The host's last request decides whether a lost connection may re-arm reconnection; a
        // disconnect disarms together with its push, so nothing re-arms in between.
        m_bConnectRequested = eMsg == eMETADATA_MSG_CONNECT;
        if (eMsg == eMETADATA_MSG_DISCONNECT) {
            SetReconnect(false);
        }
        bWaiting = pEvent && m_bAcceptWaiters;
        m_MessageQueue.PushMessage(eMsg, nullptr, bWaiting ? pEvent.get() : nullptr);
    }
    if (bWaiting) {
        pEvent->wait();
    }
    return bWaiting;
}

void CMetadataModelBase1::SetReconnect(bool bReconnect)
{
    // The time goes first, so that nobody sees the flag armed with a stale time.
    if (bReconnect) {
        m_ullLastReconnect = static_cast<uint64_t>(SysUtils::GetTimeCountMS());
    }
    m_bReconnect = bReconnect;
}

// Under the queue lock, which every arming and disarming inside the model holds: a Disconnect
// that has just disarmed wins, and the time is read as it was last armed.
void CMetadataModelBase1::CheckReconnect()
{
    SysUtils::CriticalSectionLock lock(&m_csMessageQueue);
    if (!m_bReconnect || m_eStatus != eMETADATA_STATUS_DISCONNECT) {
        return;
    }
    const uint64_t ullElapsed = static_cast<uint64_t>(SysUtils::GetTimeCountMS()) - m_ullLastReconnect;
    if (ullElapsed <= kReconnectIntervalMS) {
        return;
    }
    m_MessageQueue.PushMessage(eMETADATA_MSG_CONNECT, nullptr, nullptr);
    m_MessageQueue.back().MarkReconnection();
    SetReconnect(true);
}

bool CMetadataModelBase1::OnConnect(bool bByHost)
{
    SYSUTILS_ASSERT(IsOwnThread(), PLUGIN_MODEL_BASE_SOURCE);
    if (m_eStatus != eMETADATA_STATUS_DISCONNECT) {
        return true;
    }
    m_eStatus = eMETADATA_STATUS_CONNECTING;
    m_strConnectFault.clear();
    const bool bConnected = ConnectModel();
    {
        SysUtils::CriticalSectionLock lock(&m_csSetting);
        m_LastError.NoteConnect(bConnected, m_strConnectFault.empty() ? kNoReason : m_strConnectFault, bByHost);
    }
    m_eStatus = bConnected ? eMETADATA_STATUS_CONNECTED : eMETADATA_STATUS_DISCONNECT;
    return bConnected;
}

void CMetadataModelBase1::SetConnectFault(const std::string& strFault)
{
    m_strConnectFault = strFault;
}

bool CMetadataModelBase1::OnDisconnect()
{
    SYSUTILS_ASSERT(IsOwnThread(), PLUGIN_MODEL_BASE_SOURCE);
    if (m_eStatus == eMETADATA_STATUS_DISCONNECT) {
        return true;
    }
    const bool bDone = DisconnectModel();
    m_eStatus = eMETADATA_STATUS_DISCONNECT;
    return bDone;
}

std::string CMetadataModelBase1::ThreadName() const
{
    return "acl-worker";
}

// The device ID is how the host tells its sources apart.
std::string CMetadataModelBase1::ThreadOwner() const
{
    char sOwner[64];
    std::snprintf(sOwner, sizeof sOwner, "worker of the model of device %llX", m_ullID.load());
    return sOwner;
}

void CMetadataModelBase1::ThreadProc()
{
    for (;;) {
        uint32_t uRequest = 0;
        if (CheckRequest(&uRequest)) {
            if (uRequest == kWorkerStopRequest) {
                FinishWorker();
                Reply(kWorkerStopReply);
                return;
            }
            Reply(kWorkerGoOnReply);
        }
        RunWorkerPass();
        SysUtils::SleepMS(kWorkerPassPauseMS);
    }
}

// One pass: at most one request, the status change it caused, then the reconnect check. An
// exception must not leave the thread (it would end the host process): the pass is dropped.
void CMetadataModelBase1::RunWorkerPass()
{
    SYSUTILS_ASSERT(IsOwnThread(), PLUGIN_MODEL_BASE_SOURCE);
    try {
        CMetadataMessage message;
        bool bTaken = false;
        EMetadataStatus eOldStatus = eMETADATA_STATUS_DISCONNECT;
        {
            SysUtils::CriticalSectionLock lock(&m_csMessageQueue);
            eOldStatus = m_eStatus;
            if (!m_MessageQueue.empty()) {
                message = m_MessageQueue.front();
                m_MessageQueue.erase(m_MessageQueue.begin());
                bTaken = true;
            }
        }
        if (bTaken) {
            HandleRequest(message);
        }
        ReportStatusChange(eOldStatus);
        CheckReconnect();
    } catch (...) {
        MDS_ASSERT_FAIL(PLUGIN_MODEL_BASE_SOURCE);
    }
}

// The waiter is released in every case, also when handling threw.
void CMetadataModelBase1::HandleRequest(CMetadataMessage& message)
{
    try {
        switch (message.GetMessageType()) {
        case eMETADATA_MSG_CONNECT:
            OnConnect(!message.IsReconnection());
            break;
        case eMETADATA_MSG_DISCONNECT:
            OnDisconnect();
            break;
        case eMETADATA_MSG_NOOPERATION:
            break;
        default:
            MDS_ASSERT_FAIL(PLUGIN_MODEL_BASE_SOURCE);
            break;
        }
    } catch (...) {
        MDS_ASSERT_FAIL(PLUGIN_MODEL_BASE_SOURCE);
        // A connect cut short has not connected; leaving "connecting" would refuse every retry.
        if (m_eStatus == eMETADATA_STATUS_CONNECTING) {
            m_eStatus = eMETADATA_STATUS_DISCONNECT;
        }
    }
    message.MessageProcessed();
}

void CMetadataModelBase1::ReportStatusChange(EMetadataStatus eOldStatus)
{
    const EMetadataStatus eNewStatus = m_eStatus;
    if (eOldStatus == eMETADATA_STATUS_DISCONNECT && eNewStatus == eMETADATA_STATUS_CONNECTED) {
        InvokeEventCallback(eMETADATA_EVENT_CONNECTION_RESTORE);
    } else if (eOldStatus == eMETADATA_STATUS_CONNECTED && eNewStatus == eMETADATA_STATUS_DISCONNECT) {
        InvokeEventCallback(eMETADATA_EVENT_CONNECTION_LOST);
    }
}

// Runs on the stop request. A connect taken in the same pass as the stop arrived is undone
// here, so the worker never ends with the model connected; then nobody is left waiting.
void CMetadataModelBase1::FinishWorker()
{
    try {
        const EMetadataStatus eOldStatus = m_eStatus;
        if (eOldStatus != eMETADATA_STATUS_DISCONNECT) {
            OnDisconnect();
            ReportStatusChange(eOldStatus);
        }
    } catch (...) {
        MDS_ASSERT_FAIL(PLUGIN_MODEL_BASE_SOURCE);
    }
    ReleaseWaiters();
}

// The requests stay queued for a later worker, only without their events: each waiter is
// released (it then finds the status unchanged) and destroys its event after its wait.
void CMetadataModelBase1::ReleaseWaiters()
{
    {
        SysUtils::CriticalSectionLock lock(&m_csMessageQueue);
        m_bAcceptWaiters = false;
    }
    for (size_t i = 0;; ++i) {
        CMetadataMessage waiter;
        {
            SysUtils::CriticalSectionLock lock(&m_csMessageQueue);
            if (i >= m_MessageQueue.size()) {
                return;
            }
            CMetadataMessage& queued = m_MessageQueue[i];
            waiter = queued;
            queued.SetMessage(queued.GetMessageType(), queued.GetMessageParam(), nullptr);
        }
        waiter.MessageProcessed();
    }
}

// Drops every queued connect and releases its waiter, which answers false (m_bUninitializing is
// set first). Nothing is allocated: erasing keeps the queue's storage.
void CMetadataModelBase1::WithdrawConnectRequests()
{
    for (auto it = m_MessageQueue.begin(); it != m_MessageQueue.end();) {
        if (it->GetMessageType() != eMETADATA_MSG_CONNECT) {
            ++it;
            continue;
        }
        it->MessageProcessed();
        it = m_MessageQueue.erase(it);
    }
}
