/*
 * Counts the plug-in's callbacks on the threads that deliver them and lets another thread wait for
 * the totals. Deliver finds the calling thread's counter block through a thread-local cache, and
 * readers add up a sink's blocks under m_mtxThreads. Reset opens a round; WaitForDeliveries then
 * sleeps on m_cvTarget until Deliver meets the target or the stream stalls. Event counts are
 * polled instead.
 */
#include "bench/DeliverySink.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "bench/LineGenerator.h"
#include "bench/RunStats.h"

namespace {

// The delivering thread's counters of the sink it delivered to last: a thread delivers to one
// sink (each model has its own receiver thread), so the lookup is a compare.
// Sinks are known by a number of their own, never reused, not by their address.
struct T_THREAD_CACHE {
    // Serials start at 1, so a fresh cache matches no sink and the first delivery makes a block.
    unsigned long ulSink = 0;
    void* pCounts = nullptr;
};
thread_local T_THREAD_CACHE t_cache;
std::atomic<unsigned long> g_ulLastSink{0};

}  // namespace

CDeliverySink::CDeliverySink(unsigned uiChannels)
    : m_uiChannels(uiChannels), m_ulSerial(++g_ulLastSink), m_uiTarget(0), m_uiRestores(0), m_uiLosses(0),
      m_uiLatencyCapacity(0), m_uiLatencyCount(0)
{
    Reset(0, 0);
}

// No callback may run meanwhile, as assign can move the storage RecordLatency writes to. Blocks
// are zeroed, not freed, because threads keep cached pointers to them. The event counts are left
// alone, so waits on them compare with an earlier reading.
void CDeliverySink::Reset(uint64_t ullTarget, unsigned uiLatencySamples)
{
    {
        std::lock_guard<std::mutex> lock(m_mtxThreads);
        for (const std::unique_ptr<T_THREAD_COUNTS>& pCounts : m_vThreads) {
            for (unsigned k = 0; k < m_uiChannels; ++k) {
                pCounts->aChannels[k] = 0;
            }
            pCounts->uiDeliveries = 0;
            pCounts->uiStray = 0;
            pCounts->uiBytesLow = 0;
            pCounts->uiBytesHigh = 0;
        }
    }
    m_uiTarget = static_cast<uint32_t>(ullTarget);
    m_uiLatencyCount = 0;
    m_vLatencyNs.assign(uiLatencySamples, 0);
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

// A sink's counters of a thread are made on its first delivery and kept with the sink, so the
// cached pointer stays valid as long as the sink.
CDeliverySink::T_THREAD_COUNTS& CDeliverySink::ThreadCounts()
{
    if (t_cache.ulSink == m_ulSerial) {
        return *static_cast<T_THREAD_COUNTS*>(t_cache.pCounts);
    }
    // The lock covers both the append and the clearing, so a reader finds either no block or a
    // zeroed one. The list holds pointers, so a block stays put when the vector grows. A thread
    // returning from another sink gets a second block here, and the sums include both.
    std::lock_guard<std::mutex> lock(m_mtxThreads);
    m_vThreads.emplace_back(new T_THREAD_COUNTS(m_uiChannels));
    T_THREAD_COUNTS& counts = *m_vThreads.back();
    for (unsigned k = 0; k < m_uiChannels; ++k) {
        counts.aChannels[k] = 0;
    }
    t_cache.ulSink = m_ulSerial;
    t_cache.pCounts = &counts;
    return counts;
}

// The owning thread's own counter: a load and a store, no locked instruction.
void CDeliverySink::Bump(std::atomic<uint32_t>& count)
{
    count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

uint64_t CDeliverySink::Sum(const std::atomic<uint32_t> T_THREAD_COUNTS::*pCount) const
{
    // This only keeps the list from growing during the walk; the counts may still move, so a sum
    // taken mid-round is a passing figure.
    std::lock_guard<std::mutex> lock(m_mtxThreads);
    uint64_t ullSum = 0;
    for (const std::unique_ptr<T_THREAD_COUNTS>& pCounts : m_vThreads) {
        ullSum += ((*pCounts).*pCount).load(std::memory_order_relaxed);
    }
    return ullSum;
}

uint64_t CDeliverySink::Deliveries() const
{
    return Sum(&T_THREAD_COUNTS::uiDeliveries);
}

uint64_t CDeliverySink::DeliveredBytes() const
{
    // The low words are added up in 64 bits, so those of several threads do not overflow. High 1
    // and low 4 give 4294967300 bytes.
    return (Sum(&T_THREAD_COUNTS::uiBytesHigh) << 32) + Sum(&T_THREAD_COUNTS::uiBytesLow);
}

uint64_t CDeliverySink::StrayDeliveries() const
{
    return Sum(&T_THREAD_COUNTS::uiStray);
}

uint64_t CDeliverySink::ChannelDeliveries(unsigned uiChannel) const
{
    std::lock_guard<std::mutex> lock(m_mtxThreads);
    uint64_t ullSum = 0;
    for (const std::unique_ptr<T_THREAD_COUNTS>& pCounts : m_vThreads) {
        ullSum += pCounts->aChannels[uiChannel].load(std::memory_order_relaxed);
    }
    return ullSum;
}

// The target is met on one thread's count: a flood is one connection, served by one thread.
void CDeliverySink::Deliver(unsigned long long ullChID, const char* sMetadata, int iMetadataLen)
{
    T_THREAD_COUNTS& counts = ThreadCounts();
    // Unsigned, so an ID below the first channel's wraps to a huge index. With 16 channels, 1000
    // to 1015 are counted per channel, while 999 and 1016 are stray.
    const unsigned long long ullIndex = ullChID - CLineGenerator::ChannelID(0);
    Bump(ullIndex < m_uiChannels ? counts.aChannels[ullIndex] : counts.uiStray);
    const uint32_t uiLow = counts.uiBytesLow.load(std::memory_order_relaxed);
    const uint32_t uiNewLow = uiLow + static_cast<uint32_t>(iMetadataLen);
    counts.uiBytesLow.store(uiNewLow, std::memory_order_relaxed);
    // A smaller sum means the low word wrapped: 4294967290 + 10 stores 4 and carries one into the
    // high word.
    if (uiNewLow < uiLow) {
        Bump(counts.uiBytesHigh);
    }
    if (m_uiLatencyCapacity.load(std::memory_order_relaxed) > 0) {
        RecordLatency(sMetadata);
    }
    const uint32_t uiCount = counts.uiDeliveries.load(std::memory_order_relaxed) + 1;
    counts.uiDeliveries.store(uiCount, std::memory_order_release);
    // Equality gives one wake-up, not one for each later line. The count is stored before the lock
    // is taken, and the waiter checks it while holding m_Mutex, so the wake-up cannot fall between
    // its check and its sleep.
    if (uiCount == m_uiTarget.load(std::memory_order_relaxed)) {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_cvTarget.notify_all();
    }
}

double CDeliverySink::MeasureCallbackNs(unsigned uiChannels, unsigned uiLineBytes, unsigned uiCalls)
{
    CDeliverySink sink(uiChannels);
    const std::string strLine(uiLineBytes, 'x');
    const uint64_t ullStartNs = CRunProbe::NowNs();
    for (unsigned i = 0; i < uiCalls; ++i) {
        OnMetadata(1, CLineGenerator::ChannelID(i % uiChannels), strLine.c_str(), static_cast<int>(strLine.size()),
                   &sink);
    }
    const uint64_t ullElapsedNs = CRunProbe::NowNs() - ullStartNs;
    // The first call's block allocation is part of the average. The result is 0 when no call was
    // made or the counts disagree.
    return uiCalls > 0 && sink.Deliveries() == uiCalls ? static_cast<double>(ullElapsedNs) / uiCalls : 0;
}

void CDeliverySink::RecordLatency(const char* sMetadata)
{
    // The clock is read before the search, which keeps the cost of strstr out of the figure.
    const uint64_t ullNowNs = CRunProbe::NowNs();
    static const std::string s_strPattern = std::string("\"") + CLineGenerator::SentNsKey() + "\":\"";
    const char* pSent = std::strstr(sMetadata, s_strPattern.c_str());
    const unsigned uiIndex = m_uiLatencyCount.load(std::memory_order_relaxed);
    if (pSent == nullptr || uiIndex >= m_uiLatencyCapacity.load(std::memory_order_relaxed)) {
        return;
    }
    const uint64_t ullSentNs = std::strtoull(pSent + s_strPattern.size(), nullptr, 10);
    // A send time later than now gives 0 instead of an unsigned wrap. The sample is written before
    // the count is raised, so Latencies copies finished samples only.
    m_vLatencyNs[uiIndex] = ullNowNs > ullSentNs ? ullNowNs - ullSentNs : 0;
    m_uiLatencyCount.store(uiIndex + 1);
}

std::vector<double> CDeliverySink::Latencies() const
{
    const unsigned uiCount = m_uiLatencyCount.load();
    return std::vector<double>(m_vLatencyNs.begin(), m_vLatencyNs.begin() + uiCount);
}

// The stall timer restarts when the count changes and is checked only on waking, so with iStallMS
// 1000 a silent stream is given up after roughly 1.0 to 1.2 seconds. A target of 0 returns at
// once. onTick runs with m_Mutex held, so a slow one delays the thread that meets the target.
bool CDeliverySink::WaitForDeliveries(int iStallMS, const std::function<void(uint64_t)>& onTick)
{
    uint64_t ullLastCount = 0;
    auto lastProgress = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_Mutex);
    for (;;) {
        const uint64_t ullCount = Deliveries();
        if (ullCount >= m_uiTarget.load()) {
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

// The condition is tested before the deadline, so one that already holds succeeds even with a
// timeout of 0.
bool CDeliverySink::PollUntil(const std::function<bool()>& done, int iTimeoutMS)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMS);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// uiSeen must be read before the step that causes the event; read later, it may already include
// that event and the wait times out.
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
    return PollUntil([&] { return Deliveries() > ullSeen; }, iTimeoutMS);
}
