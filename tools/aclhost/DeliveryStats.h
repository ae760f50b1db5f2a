// Internal: aclhost's counters of lines, deliveries and events, and the periodic status line.
#ifndef TOOLS_ACLHOST_DELIVERY_STATS_H
#define TOOLS_ACLHOST_DELIVERY_STATS_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The host sees deliveries, not lines: a line that matches several channels arrives once per
// channel, in channel order, before the next line. A delivery therefore starts a new line when
// its text differs from the previous delivery's or its channel does not come later in the order.
// Lines that match no channel are not seen at all and not counted.
// Deliveries come on one thread at a time (the model's callbacks never overlap) and are counted
// without a lock: that thread alone writes the counts, under a sequence number that readers
// check, and takes a new channel order from the console only when its revision moved.
class CDeliveryStats {
public:
    struct T_STATS_SNAPSHOT {
        unsigned long long ullLines = 0;
        unsigned long long ullDeliveries = 0;
        unsigned long long ullEvents = 0;
        std::map<unsigned long long, unsigned long long> mapPerChannel;
    };

    // vChannelOrder: the model's channel IDs in the order it delivers to them.
    explicit CDeliveryStats(const std::vector<unsigned long long>& vChannelOrder);
    ~CDeliveryStats();
    CDeliveryStats(const CDeliveryStats&) = delete;
    CDeliveryStats& operator=(const CDeliveryStats&) = delete;

    // The model's channel order after channels were added or deleted while it runs.
    void SetChannelOrder(const std::vector<unsigned long long>& vChannelOrder);
    void CountDelivery(unsigned long long ullChID, const char* sLine, int iLen);
    void CountEvent();
    T_STATS_SNAPSHOT Snapshot() const;

    // Every uiSeconds a status line to pOut: connection state from fnStatus, rates since the
    // last line, per channel, and the writer's dropped count from fnDropped.
    void StartReporter(unsigned int uiSeconds, FILE* pOut, std::function<std::string()> fnStatus,
                       std::function<unsigned long long()> fnDropped);
    void StopReporter();

private:
    // A 64-bit count as two 32-bit halves, since 64-bit atomics are dear on 32-bit x86; only the
    // delivering thread writes it, inside m_uiSequence's odd phase.
    struct T_COUNT {
        std::atomic<uint32_t> uiLow{0};
        std::atomic<uint32_t> uiHigh{0};
    };
    // The delivering thread's view of a channel.
    struct T_CHANNEL {
        unsigned long long ullChID;
        std::size_t uiPosition;
        T_COUNT* pCount;
    };

    static void Add(T_COUNT& count);
    static unsigned long long Read(const T_COUNT& count);
    // Delivering thread: the channel of ullChID, the order taken afresh first if it changed.
    const T_CHANNEL& Channel(unsigned long long ullChID);
    void TakeChannelOrder();
    bool IsSameLine(std::size_t uiPosition, const char* sLine, std::size_t uiLen) const;
    void ReporterLoop(unsigned int uiSeconds, FILE* pOut, std::function<std::string()> fnStatus,
                      std::function<unsigned long long()> fnDropped);

    // The console's channel order and every channel's count (map nodes stay where they are).
    mutable std::mutex m_mtxOrder;
    std::vector<unsigned long long> m_vOrder;
    std::map<unsigned long long, T_COUNT> m_mapCounts;
    std::atomic<uint32_t> m_uiOrderRevision{1};

    // Odd while the delivering thread writes the counts.
    std::atomic<uint32_t> m_uiSequence{0};
    T_COUNT m_lines;
    T_COUNT m_deliveries;

    // The delivering thread's own.
    uint32_t m_uiSeenRevision = 0;
    std::vector<T_CHANNEL> m_vChannels;  // by channel ID
    std::string m_strLastLine;
    std::size_t m_uiLastPosition = 0;
    bool m_bAnyDelivery = false;

    mutable std::mutex m_mtxEvents;
    unsigned long long m_ullEvents = 0;

    std::mutex m_mtxReporter;
    std::condition_variable m_cvReporter;
    bool m_bStopReporter = false;
    std::thread m_thReporter;
};

#endif
