/*
 * Tallies deliveries and events in atomics on the callback side, while the wait methods watch
 * those counters from another thread. Deliver updates the channel, stray, byte and latency figures
 * before it raises the delivery count, so a waiter that sees the target reached also sees the
 * figures behind it. Reset begins a run but leaves the event counts alone, which is why the waits
 * for events compare with a count seen earlier.
 */
#include "bench/DeliverySink.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bench/LineGenerator.h"
#include "bench/RunStats.h"

CDeliverySink::CDeliverySink(unsigned uiChannels)
    : m_uiChannels(uiChannels),
      m_aChannelCounts(new std::atomic<uint64_t>[uiChannels]),
      m_ullDeliveries(0),
      m_ullBytes(0),
      m_ullStray(0),
      m_ullTarget(0),
      m_uiRestores(0),
      m_uiLosses(0),
      m_uiLatencyCapacity(0),
      m_uiLatencyCount(0)
{
    Reset(0, 0);
}

// Call this only while no delivery is running: the counters are cleared one by one, and assign may
// move the vector that RecordLatency writes to without a lock.
void CDeliverySink::Reset(uint64_t ullTarget, unsigned uiLatencySamples)
{
    for (unsigned k = 0; k < m_uiChannels; ++k) {
        m_aChannelCounts[k] = 0;
    }
    m_ullDeliveries = 0;
    m_ullBytes = 0;
    m_ullStray = 0;
    m_ullTarget = ullTarget;
    m_uiLatencyCount = 0;
    m_vLatencyNs.assign(uiLatencySamples, 0);
    // Stored after the vector has its new size, because a capacity above 0 is what makes Deliver
    // record into it.
    m_uiLatencyCapacity = uiLatencySamples;
}

void CDeliverySink::OnMetadata(unsigned long long, unsigned long long ullChID, const char* sMetadata, int iMetadataLen,
                               void* pData)
{
    static_cast<CDeliverySink*>(pData)->Deliver(ullChID, sMetadata, iMetadataLen);
}

void CDeliverySink::OnEvent(unsigned long long, unsigned int uiEventID, void* pData)
{
    CDeliverySink* pSink = static_cast<CDeliverySink*>(pData);
    if (uiEventID == 3601) {
        ++pSink->m_uiRestores;
    } else if (uiEventID == 3600) {
        ++pSink->m_uiLosses;
    }
}

void CDeliverySink::Deliver(unsigned long long ullChID, const char* sMetadata, int iMetadataLen)
{
    // The subtraction is unsigned, so one comparison covers both ends of the range: with IDs
    // starting at 1000, ID 1003 gives index 3, while 999 wraps to a huge value and counts as
    // stray.
    const unsigned long long ullIndex = ullChID - CLineGenerator::ChannelID(0);
    if (ullIndex < m_uiChannels) {
        m_aChannelCounts[ullIndex].fetch_add(1, std::memory_order_relaxed);
    } else {
        m_ullStray.fetch_add(1, std::memory_order_relaxed);
    }
    m_ullBytes.fetch_add(static_cast<uint64_t>(iMetadataLen), std::memory_order_relaxed);
    if (m_uiLatencyCapacity.load(std::memory_order_relaxed) > 0) {
        RecordLatency(sMetadata);
    }
    // fetch_add returns the old value, so adding 1 gives this delivery its own number. Just one
    // delivery after a Reset can equal the target, which keeps the mutex out of the path of the
    // others.
    const uint64_t ullCount = m_ullDeliveries.fetch_add(1) + 1;
    if (ullCount == m_ullTarget.load(std::memory_order_relaxed)) {
        // The waiter holds this mutex from its check of the count until it sleeps, so the
        // notification cannot slip in between and be lost.
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_cvTarget.notify_all();
    }
}

void CDeliverySink::RecordLatency(const char* sMetadata)
{
    // The clock is read before the search and the parsing, so their cost stays out of the latency.
    const uint64_t ullNowNs = CRunProbe::NowNs();
    static const std::string s_strPattern = std::string("\"") + CLineGenerator::SentNsKey() + "\":\"";
    const char* pSent = std::strstr(sMetadata, s_strPattern.c_str());
    // Load and later store are separate steps, which is enough only while a single thread records.
    // Lines without a send time use up no slot.
    const unsigned uiIndex = m_uiLatencyCount.load(std::memory_order_relaxed);
    if (pSent == nullptr || uiIndex >= m_uiLatencyCapacity.load(std::memory_order_relaxed)) {
        return;
    }
    const uint64_t ullSentNs = std::strtoull(pSent + s_strPattern.size(), nullptr, 10);
    m_vLatencyNs[uiIndex] = ullNowNs > ullSentNs ? ullNowNs - ullSentNs : 0;
    // Raised after the sample is written, so Latencies copies finished entries only.
    m_uiLatencyCount.store(uiIndex + 1);
}

std::vector<double> CDeliverySink::Latencies() const
{
    const unsigned uiCount = m_uiLatencyCount.load();
    return std::vector<double>(m_vLatencyNs.begin(), m_vLatencyNs.begin() + uiCount);
}

// iStallMS runs from the last change in the count, not from the start, so a long run that keeps
// moving does not time out. A target of 0 returns true at once. onTick is called with m_Mutex
// held, so a slow one can delay the delivery that reaches the target.
bool CDeliverySink::WaitForDeliveries(int iStallMS, const std::function<void(uint64_t)>& onTick)
{
    uint64_t ullLastCount = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        const uint64_t ullCount = m_ullDeliveries.load();
        if (ullCount >= m_ullTarget.load()) {
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (ullCount != ullLastCount) {
            ullLastCount = ullCount;
            lastProgress = now;
        } else if (now - lastProgress > std::chrono::milliseconds(iStallMS)) {
            return false;
        }
        if (onTick) {
            onTick(ullCount);
        }
        m_cvTarget.wait_for(lock, std::chrono::milliseconds(200));
    }
}

bool CDeliverySink::PollUntil(const std::function<bool()>& done, int iTimeoutMS)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMS);
    // The condition is tested before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

bool CDeliverySink::WaitForRestores(unsigned uiSeen, int iTimeoutMS) const
{
    return PollUntil([&] { return m_uiRestores.load() > uiSeen; }, iTimeoutMS);
}

bool CDeliverySink::WaitForLosses(unsigned uiSeen, int iTimeoutMS) const
{
    return PollUntil([&] { return m_uiLosses.load() > uiSeen; }, iTimeoutMS);
}

bool CDeliverySink::WaitForDeliveriesAbove(uint64_t ullSeen, int iTimeoutMS) const
{
    return PollUntil([&] { return m_ullDeliveries.load() > ullSeen; }, iTimeoutMS);
}
