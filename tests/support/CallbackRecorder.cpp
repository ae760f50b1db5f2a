/*
 * Records what a model reports through its metadata and event callbacks, so that tests can query
 * it or wait for it from another thread. The static callbacks find their recorder through the user
 * data pointer and update the per-channel logs, kept lines, event list and device mismatch count
 * under one mutex. Queries take the same mutex and return copies, so a result stays valid while
 * callbacks continue. Waiting methods pass a condition to a shared loop that evaluates it with the
 * mutex held, so such a condition must not call a method that locks.
 */
#include "tests/support/CallbackRecorder.h"

#include <algorithm>
#include <chrono>

CCallbackRecorder::CCallbackRecorder(unsigned long long ullDeviceID)
    : m_ullDeviceID(ullDeviceID), m_bKeepLines(false), m_ullWrongDeviceIDs(0)
{
}

// pData must be the recorder itself. The text is taken by iLen and not by a terminator, and iLen
// must not be negative, because it is cast to an unsigned size.
void CCallbackRecorder::OnMetadata(unsigned long long ullDeviceID, unsigned long long ullChID, const char* sText,
                                   int iLen, void* pData)
{
    CCallbackRecorder* pRecorder = static_cast<CCallbackRecorder*>(pData);
    {
        std::lock_guard<std::mutex> lock(pRecorder->m_mutex);
        // The first delivery on a channel creates its log, so a channel missing from the map has
        // had no deliveries.
        T_CHANNEL_LOG& log = pRecorder->m_mapLogs[ullChID];
        ++log.ullCount;
        log.checker.Add(sText, iLen);
        // Keeping lines is optional because each kept delivery stores a copy of its text, which
        // adds up over a long run; counting and sequence checking work without it.
        if (pRecorder->m_bKeepLines) {
            pRecorder->m_vKept.push_back(
                T_DELIVERY {ullDeviceID, ullChID, std::string(sText, static_cast<std::size_t>(iLen)), iLen});
        }
        if (ullDeviceID != pRecorder->m_ullDeviceID) {
            ++pRecorder->m_ullWrongDeviceIDs;
        }
    }
    // The hook runs after the lock is released, so it may call the recorder's own locking methods
    // without a deadlock. It is read without the lock and so must be set before callbacks start.
    if (pRecorder->m_fnMetadataHook) {
        pRecorder->m_fnMetadataHook(ullChID, sText, iLen);
    }
}

void CCallbackRecorder::OnEvent(unsigned long long ullDeviceID, unsigned int uiEventID, void* pData)
{
    CCallbackRecorder* pRecorder = static_cast<CCallbackRecorder*>(pData);
    {
        // Notified under the lock, which helgrind expects of a condition variable.
        std::lock_guard<std::mutex> lock(pRecorder->m_mutex);
        // The thread id is stored so that a test can tell on which thread the event arrived.
        pRecorder->m_vEvents.push_back(T_EVENT {ullDeviceID, uiEventID, pData, std::this_thread::get_id()});
        if (ullDeviceID != pRecorder->m_ullDeviceID) {
            ++pRecorder->m_ullWrongDeviceIDs;
        }
        pRecorder->m_cvChanged.notify_all();
    }
    if (pRecorder->m_fnEventHook) {
        pRecorder->m_fnEventHook(uiEventID);
    }
}

uint64_t CCallbackRecorder::Deliveries(unsigned long long ullChID) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_mapLogs.find(ullChID);
    return it == m_mapLogs.end() ? 0 : it->second.ullCount;
}

// Takes no lock itself: ChannelCounts locks and returns a copy, and locking a std::mutex again on
// the same thread is not allowed.
uint64_t CCallbackRecorder::TotalDeliveries() const
{
    uint64_t ullTotal = 0;
    for (const auto& entry : ChannelCounts()) {
        ullTotal += entry.second;
    }
    return ullTotal;
}

std::vector<CCallbackRecorder::T_DELIVERY> CCallbackRecorder::KeptDeliveries() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vKept;
}

// Gives the texts in order of arrival, and stays empty when lines are not being kept.
std::vector<std::string> CCallbackRecorder::Lines(unsigned long long ullChID) const
{
    std::vector<std::string> vLines;
    for (const T_DELIVERY& delivery : KeptDeliveries()) {
        if (delivery.ullChID == ullChID) {
            vLines.push_back(delivery.strText);
        }
    }
    return vLines;
}

CSequenceChecker::T_REPORT CCallbackRecorder::Report(unsigned long long ullChID) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_mapLogs.find(ullChID);
    // A channel without deliveries yields a default report and adds no entry to the map.
    return it == m_mapLogs.end() ? CSequenceChecker::T_REPORT() : it->second.checker.Report();
}

uint32_t CCallbackRecorder::InOrder(unsigned long long ullChID, uint32_t uiConn) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_mapLogs.find(ullChID);
    return it == m_mapLogs.end() ? 0 : it->second.checker.NextOf(uiConn);
}

std::map<uint32_t, uint32_t> CCallbackRecorder::Connections(unsigned long long ullChID) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_mapLogs.find(ullChID);
    return it == m_mapLogs.end() ? std::map<uint32_t, uint32_t>() : it->second.checker.Connections();
}

std::map<unsigned long long, uint64_t> CCallbackRecorder::ChannelCounts() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    std::map<unsigned long long, uint64_t> mapCounts;
    for (const auto& entry : m_mapLogs) {
        mapCounts[entry.first] = entry.second.ullCount;
    }
    return mapCounts;
}

uint64_t CCallbackRecorder::WrongDeviceIDs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_ullWrongDeviceIDs;
}

uint32_t CCallbackRecorder::EventCount(unsigned int uiEventID) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return EventCountLocked(uiEventID);
}

std::vector<CCallbackRecorder::T_EVENT> CCallbackRecorder::Events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vEvents;
}

std::vector<unsigned int> CCallbackRecorder::EventIDs() const
{
    std::vector<unsigned int> vIDs;
    for (const T_EVENT& event : Events()) {
        vIDs.push_back(event.uiEventID);
    }
    return vIDs;
}

bool CCallbackRecorder::WaitForDeliveries(unsigned long long ullChID, uint64_t ullCount, int iTimeoutMS) const
{
    return WaitFor([&] {
        const auto it = m_mapLogs.find(ullChID);
        // The count is a lower bound, so extra deliveries also satisfy it. The channel must have
        // an entry, even for a count of 0.
        return it != m_mapLogs.end() && it->second.ullCount >= ullCount;
    }, iTimeoutMS);
}

// Adds up the counts in place, since TotalDeliveries would try to lock the mutex that the waiting
// loop already holds.
bool CCallbackRecorder::WaitForTotalDeliveries(uint64_t ullCount, int iTimeoutMS) const
{
    return WaitFor([&] {
        uint64_t ullTotal = 0;
        for (const auto& entry : m_mapLogs) {
            ullTotal += entry.second.ullCount;
        }
        return ullTotal >= ullCount;
    }, iTimeoutMS);
}

bool CCallbackRecorder::WaitForEvents(unsigned int uiEventID, uint32_t uiCount, int iTimeoutMS) const
{
    return WaitFor([&] { return EventCountLocked(uiEventID) >= uiCount; }, iTimeoutMS);
}

// Counts events of every ID together, unlike WaitForEvents, which looks at one.
bool CCallbackRecorder::WaitForEventCount(std::size_t uiCount, int iTimeoutMS) const
{
    return WaitFor([&] { return m_vEvents.size() >= uiCount; }, iTimeoutMS);
}

// fnDone runs under m_mutex. Events wake the waiter; deliveries do not, since waking it for
// each of millions of lines would slow the receiver down: it looks again every few milliseconds.
bool CCallbackRecorder::WaitFor(const std::function<bool()>& fnDone, int iTimeoutMS) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMS);
    std::unique_lock<std::mutex> lock(m_mutex);
    // The condition is tested before the time, so a timeout of 0 still checks once and a change
    // during the last wait is not missed.
    while (!fnDone()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return false;
        }
        // The mutex is released while waiting, which lets callbacks record. The wait ends at the
        // nearer of the step and the deadline: with 3 ms left and a longer step, it lasts 3 ms.
        m_cvChanged.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(kWaitStepMS)));
    }
    return true;
}

// The caller must hold m_mutex; EventCount and the condition in WaitForEvents both do.
uint32_t CCallbackRecorder::EventCountLocked(unsigned int uiEventID) const
{
    uint32_t uiCount = 0;
    for (const T_EVENT& event : m_vEvents) {
        uiCount += event.uiEventID == uiEventID ? 1 : 0;
    }
    return uiCount;
}
