/*
 * Lets a test steer and observe a model whose hooks are called by the worker. ConnectModel counts
 * its call, waits at the gate and only then reads the chosen outcome, while DistributeMetadata
 * stores the text before handing it to the host's callback. Events come back through the log's
 * static callback. Counters and outcomes are atomic; the gate, the log and the stored texts each
 * have their own mutex, so a test can wait on one without blocking another.
 */
#include "tests/worker/WorkerTestModel.h"

#include <chrono>
#include <new>
#include <thread>

void CGate::Open()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bOpen = true;
    m_cv.notify_all();
}

void CGate::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bOpen = false;
    // Forgets earlier passes, so WaitForArrival reports only a caller that came after this close.
    m_iArrivals = 0;
}

void CGate::Pass()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    ++m_iArrivals;
    // Callers held in Pass and in WaitForArrival share one condition variable, so waking just one
    // could pick the wrong waiter. An arrival counts even when the gate is open.
    m_cv.notify_all();
    m_cv.wait(lock, [this] { return m_bOpen; });
}

bool CGate::WaitForArrival(int iTimeoutMS)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(iTimeoutMS), [this] { return m_iArrivals > 0; });
}

void CEventLog::Record(unsigned long long ullDeviceID, unsigned int uiEventID, void* pData)
{
    CEventLog* pLog = static_cast<CEventLog*>(pData);
    // Runs before the mutex is taken, so a reaction may itself read the log through Events or IDs
    // without deadlocking.
    if (pLog->m_fnReaction) {
        pLog->m_fnReaction(uiEventID);
    }
    std::lock_guard<std::mutex> lock(pLog->m_mutex);
    pLog->m_vEvents.push_back(T_RECORDED_EVENT{ullDeviceID, uiEventID, pData});
    pLog->m_cv.notify_all();
}

std::vector<T_RECORDED_EVENT> CEventLog::Events()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vEvents;
}

std::vector<unsigned int> CEventLog::IDs()
{
    std::vector<unsigned int> vIDs;
    // Events locks and returns a copy; taking the non-recursive mutex here as well would deadlock.
    for (const T_RECORDED_EVENT& event : Events()) {
        vIDs.push_back(event.uiEventID);
    }
    return vIDs;
}

bool CEventLog::WaitForCount(std::size_t uiCount, int iTimeoutMS)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(iTimeoutMS),
                         [this, uiCount] { return m_vEvents.size() >= uiCount; });
}

CWorkerTestModel::CWorkerTestModel() = default;

CWorkerTestModel::~CWorkerTestModel()
{
    // The worker calls this class's hooks, so it has to end before they go.
    m_ConnectGate.Open();
    // With the gate opened first, a ConnectModel held in Pass can return; otherwise Uninitialize
    // could wait for a worker that never ends.
    if (m_bInitialized) {
        Uninitialize();
    }
}

EMetadataStatus CWorkerTestModel::Status() const
{
    EMetadataStatus eStatus = eMETADATA_STATUS_DISCONNECT;
    GetStatus(&eStatus);
    return eStatus;
}

std::size_t CWorkerTestModel::QueuedRequests()
{
    SysUtils::CriticalSectionLock lock(&m_csMessageQueue);
    return m_MessageQueue.size();
}

std::vector<std::string> CWorkerTestModel::Distributed()
{
    std::lock_guard<std::mutex> lock(m_mxDistributed);
    return m_vDistributed;
}

bool CWorkerTestModel::InitialModel()
{
    ++m_iInitialCalls;
    return m_bInitialResult;
}

bool CWorkerTestModel::UninitialModel()
{
    ++m_iUninitialCalls;
    return true;
}

bool CWorkerTestModel::ConnectModel()
{
    ++m_iConnectCalls;
    // The count rises before the gate, so a test sees the call while it is held and can still
    // change the outcome read below.
    m_ConnectGate.Pass();
    switch (m_eConnectOutcome.load()) {
    case eConnectSucceeds:
        return true;
    case eConnectFails:
        return false;
    case eConnectThrows:
        throw std::bad_alloc();
    }
    return false;
}

bool CWorkerTestModel::DisconnectModel()
{
    ++m_iDisconnectCalls;
    return m_bDisconnectResult;
}

void CWorkerTestModel::DistributeMetadata(const char* sMetadata, int iMetadataLen)
{
    if (m_bDistributeThrows) {
        throw std::bad_alloc();
    }
    {
        // The lock ends before the callback runs, so host code may call Distributed and already
        // finds this text there.
        std::lock_guard<std::mutex> lock(m_mxDistributed);
        m_vDistributed.push_back(std::string(sMetadata, iMetadataLen));
    }
    SysUtils::CriticalSectionLock lock(&m_csCallback);
    CallMetadataCallback(kTestChannelID, sMetadata, iMetadataLen);
}

bool WaitUntil(const std::function<bool()>& fnDone, int iTimeoutMS)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMS);
    // The condition is tested before the deadline, so even a timeout of 0 gets one check.
    while (!fnDone()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}
