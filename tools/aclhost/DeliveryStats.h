// Internal: aclhost's counters of lines, deliveries and events, and the periodic status line.
#ifndef TOOLS_ACLHOST_DELIVERY_STATS_H
#define TOOLS_ACLHOST_DELIVERY_STATS_H

#include <condition_variable>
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
    void ReporterLoop(unsigned int uiSeconds, FILE* pOut, std::function<std::string()> fnStatus,
                      std::function<unsigned long long()> fnDropped);

    std::map<unsigned long long, std::size_t> m_mapPosition;
    mutable std::mutex m_mtxCounts;
    T_STATS_SNAPSHOT m_counts;
    std::string m_strLastLine;
    std::size_t m_uiLastPosition = 0;
    bool m_bAnyDelivery = false;

    std::mutex m_mtxReporter;
    std::condition_variable m_cvReporter;
    bool m_bStopReporter = false;
    std::thread m_thReporter;
};

#endif
