/*
 * Keeps running counts without making the delivering thread wait for readers, and turns them into
 * rates for a periodic line. CountDelivery finds the channel, decides whether the text starts a
 * new line, then raises the counts between two steps of a sequence number. Snapshot copies the
 * counts and tries again if that number moved meanwhile, and ReporterLoop subtracts one snapshot
 * from the next. A changed channel order is stored under a mutex with a new revision, which the
 * delivering thread notices at its next delivery.
 */
#include "aclhost/DeliveryStats.h"

#include <algorithm>
#include <chrono>
#include <cstring>

CDeliveryStats::CDeliveryStats(const std::vector<unsigned long long>& vChannelOrder)
{
    SetChannelOrder(vChannelOrder);
}

// A channel's count stays when it leaves the order.
void CDeliveryStats::SetChannelOrder(const std::vector<unsigned long long>& vChannelOrder)
{
    std::lock_guard<std::mutex> lock(m_mtxOrder);
    m_vOrder = vChannelOrder;
    for (unsigned long long ullChID : vChannelOrder) {
        // The lookup alone creates a zero count, so a channel that has had no delivery yet still
        // appears in snapshots.
        m_mapCounts[ullChID];
    }
    // Raised while the mutex is held, so whoever reads the revision under that mutex gets the one
    // belonging to the order stored there.
    m_uiOrderRevision.fetch_add(1, std::memory_order_release);
}

CDeliveryStats::~CDeliveryStats()
{
    StopReporter();
}

// A plain load and store suffice because one thread writes. The carry shows as a low half of zero:
// 0xFFFFFFFF + 1 wraps to 0, and the high half goes up by one.
void CDeliveryStats::Add(T_COUNT& count)
{
    const uint32_t uiLow = count.uiLow.load(std::memory_order_relaxed) + 1;
    count.uiLow.store(uiLow, std::memory_order_relaxed);
    if (uiLow == 0) {
        count.uiHigh.store(count.uiHigh.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
}

// The halves are loaded separately, so a carry may fall between them; the value counts only once
// Snapshot has seen the sequence number unchanged.
unsigned long long CDeliveryStats::Read(const T_COUNT& count)
{
    return static_cast<unsigned long long>(count.uiHigh.load(std::memory_order_relaxed)) << 32 |
           count.uiLow.load(std::memory_order_relaxed);
}

// The line's text is kept (in a buffer that keeps its room): without it, two lines served at the
// same place with the same length, as a sender that writes a line per packet gets, would count once.
void CDeliveryStats::CountDelivery(unsigned long long ullChID, const char* sLine, int iLen)
{
    // A null line or a length of zero or less counts as an empty text.
    const std::size_t uiLen = sLine && iLen > 0 ? static_cast<std::size_t>(iLen) : 0;
    const T_CHANNEL& channel = Channel(ullChID);
    // Must be decided before the last text and position are overwritten below. With the order {7,
    // 3}, the text "A" sent to 7, 3 and 7 again has positions 0, 1, 0: the second continues the
    // line, the third starts another, giving 2 lines and 3 deliveries.
    const bool bNewLine = !IsSameLine(channel.uiPosition, sLine, uiLen);
    if (bNewLine) {
        m_strLastLine.assign(sLine ? sLine : "", uiLen);
    }
    m_bAnyDelivery = true;
    m_uiLastPosition = channel.uiPosition;
    const uint32_t uiSequence = m_uiSequence.load(std::memory_order_relaxed);
    // The number turns odd before any count changes, and the fence keeps the count stores from
    // being seen ahead of it. The release store at the end makes it even again, with the counts
    // visible to whoever reads that number.
    m_uiSequence.store(uiSequence + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    if (bNewLine) {
        Add(m_lines);
    }
    Add(m_deliveries);
    Add(*channel.pCount);
    m_uiSequence.store(uiSequence + 2, std::memory_order_release);
}

bool CDeliveryStats::IsSameLine(std::size_t uiPosition, const char* sLine, std::size_t uiLen) const
{
    // The length test comes before memcmp, so a null sLine, whose length is zero, is not handed to
    // it.
    return m_bAnyDelivery && uiPosition > m_uiLastPosition && m_strLastLine.size() == uiLen &&
           (uiLen == 0 || std::memcmp(m_strLastLine.data(), sLine, uiLen) == 0);
}

// A channel outside the order (the console deleted it while a line was on its way) comes last.
const CDeliveryStats::T_CHANNEL& CDeliveryStats::Channel(unsigned long long ullChID)
{
    if (m_uiOrderRevision.load(std::memory_order_acquire) != m_uiSeenRevision) {
        TakeChannelOrder();
    }
    auto it =
        std::lower_bound(m_vChannels.begin(), m_vChannels.end(), ullChID,
                         [](const T_CHANNEL& channel, unsigned long long ullID) { return channel.ullChID < ullID; });
    if (it != m_vChannels.end() && it->ullChID == ullChID) {
        return *it;
    }
    // The lookup may add a map node, which must not happen while Snapshot walks the map. Inserting
    // at the lower bound keeps the vector sorted for the next search.
    std::lock_guard<std::mutex> lock(m_mtxOrder);
    return *m_vChannels.insert(it, T_CHANNEL{ullChID, m_vOrder.size(), &m_mapCounts[ullChID]});
}

// A channel listed twice keeps its first position.
void CDeliveryStats::TakeChannelOrder()
{
    std::lock_guard<std::mutex> lock(m_mtxOrder);
    m_uiSeenRevision = m_uiOrderRevision.load(std::memory_order_relaxed);
    m_vChannels.clear();
    for (std::size_t i = 0; i < m_vOrder.size(); ++i) {
        m_vChannels.push_back(T_CHANNEL{m_vOrder[i], i, &m_mapCounts[m_vOrder[i]]});
    }
    // Sorting by ID allows the binary search, and stability puts the earliest position first among
    // equals. The order {5, 2, 5} becomes 2 at 1, 5 at 0, 5 at 2, and unique drops the last.
    std::stable_sort(m_vChannels.begin(), m_vChannels.end(),
                     [](const T_CHANNEL& a, const T_CHANNEL& b) { return a.ullChID < b.ullChID; });
    m_vChannels.erase(std::unique(m_vChannels.begin(), m_vChannels.end(),
                                  [](const T_CHANNEL& a, const T_CHANNEL& b) { return a.ullChID == b.ullChID; }),
                      m_vChannels.end());
}

void CDeliveryStats::CountEvent()
{
    std::lock_guard<std::mutex> lock(m_mtxEvents);
    ++m_ullEvents;
}

// Read again while the delivering thread was writing; it never waits inside its writing.
CDeliveryStats::T_STATS_SNAPSHOT CDeliveryStats::Snapshot() const
{
    T_STATS_SNAPSHOT snapshot;
    {
        // Holds the map still during the walk. The delivering thread takes this mutex before it
        // makes the sequence odd, not after, so retrying with it held cannot block a write
        // halfway.
        std::lock_guard<std::mutex> lock(m_mtxOrder);
        for (;;) {
            const uint32_t uiBefore = m_uiSequence.load(std::memory_order_acquire);
            if ((uiBefore & 1) != 0) {
                std::this_thread::yield();
                continue;
            }
            snapshot.ullLines = Read(m_lines);
            snapshot.ullDeliveries = Read(m_deliveries);
            for (const auto& entry : m_mapCounts) {
                snapshot.mapPerChannel[entry.first] = Read(entry.second);
            }
            // Keeps the count reads above from moving past the second look at the sequence number.
            std::atomic_thread_fence(std::memory_order_acquire);
            if (m_uiSequence.load(std::memory_order_relaxed) == uiBefore) {
                break;
            }
        }
    }
    // Events have a mutex of their own and are read afterwards, so they may be slightly newer than
    // the other counts.
    std::lock_guard<std::mutex> lock(m_mtxEvents);
    snapshot.ullEvents = m_ullEvents;
    return snapshot;
}

void CDeliveryStats::StartReporter(unsigned int uiSeconds, FILE* pOut, std::function<std::string()> fnStatus,
                                   std::function<unsigned long long()> fnDropped)
{
    // Call it once per object: assigning to a thread that is still joinable ends the process, and
    // the stop flag is not cleared again. pOut and whatever the two functions use must last until
    // StopReporter returns.
    m_thReporter = std::thread(&CDeliveryStats::ReporterLoop, this, uiSeconds, pOut, std::move(fnStatus),
                               std::move(fnDropped));
}

void CDeliveryStats::StopReporter()
{
    {
        // Setting the flag under the mutex keeps the wake-up from falling between the loop's test
        // and its wait. The loop holds this mutex while printing, so fnStatus and fnDropped must
        // not call StopReporter.
        std::lock_guard<std::mutex> lock(m_mtxReporter);
        m_bStopReporter = true;
    }
    m_cvReporter.notify_one();
    if (m_thReporter.joinable()) {
        m_thReporter.join();
    }
}

void CDeliveryStats::ReporterLoop(unsigned int uiSeconds, FILE* pOut, std::function<std::string()> fnStatus,
                                  std::function<unsigned long long()> fnDropped)
{
    T_STATS_SNAPSHOT previous = Snapshot();
    auto tPrevious = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(m_mtxReporter);
    // False means the time ran out with no stop asked for, so a line is due; a spurious wake-up
    // goes back to waiting.
    while (!m_cvReporter.wait_for(lock, std::chrono::seconds(uiSeconds), [this] { return m_bStopReporter; })) {
        T_STATS_SNAPSHOT current = Snapshot();
        auto tNow = std::chrono::steady_clock::now();
        // Rates use the measured time, since a wait can overrun: 100 more lines in 5.0 seconds
        // give 20.0/s.
        double dSeconds = std::chrono::duration<double>(tNow - tPrevious).count();
        auto fnRate = [dSeconds](unsigned long long ullNow, unsigned long long ullBefore) {
            return dSeconds > 0 ? static_cast<double>(ullNow - ullBefore) / dSeconds : 0.0;
        };
        std::string strChannels;
        for (const auto& entry : current.mapPerChannel) {
            char sPart[64];
            // A channel new since the previous snapshot gets a zero there from operator[], so its
            // first rate covers all its deliveries so far.
            std::snprintf(sPart, sizeof sPart, " ch%llu=%.1f/s", entry.first,
                          fnRate(entry.second, previous.mapPerChannel[entry.first]));
            strChannels += sPart;
        }
        std::fprintf(pOut, "aclhost: stats: status %s, lines %.1f/s, deliveries %.1f/s (per channel:%s), dropped %llu\n",
                     fnStatus().c_str(), fnRate(current.ullLines, previous.ullLines),
                     fnRate(current.ullDeliveries, previous.ullDeliveries), strChannels.c_str(), fnDropped());
        std::fflush(pOut);
        previous = current;
        tPrevious = tNow;
    }
}
