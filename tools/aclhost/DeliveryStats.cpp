#include "aclhost/DeliveryStats.h"

#include <chrono>

CDeliveryStats::CDeliveryStats(const std::vector<unsigned long long>& vChannelOrder)
{
    SetChannelOrder(vChannelOrder);
}

void CDeliveryStats::SetChannelOrder(const std::vector<unsigned long long>& vChannelOrder)
{
    std::lock_guard<std::mutex> lock(m_mtxCounts);
    m_mapPosition.clear();
    for (std::size_t i = 0; i < vChannelOrder.size(); ++i) {
        m_mapPosition.emplace(vChannelOrder[i], i);
        m_counts.mapPerChannel.emplace(vChannelOrder[i], 0);
    }
}

CDeliveryStats::~CDeliveryStats()
{
    StopReporter();
}

void CDeliveryStats::CountDelivery(unsigned long long ullChID, const char* sLine, int iLen)
{
    std::size_t uiLen = sLine && iLen > 0 ? static_cast<std::size_t>(iLen) : 0;
    std::lock_guard<std::mutex> lock(m_mtxCounts);
    auto it = m_mapPosition.find(ullChID);
    std::size_t uiPosition = it == m_mapPosition.end() ? m_mapPosition.size() : it->second;
    bool bSameLine = m_bAnyDelivery && uiPosition > m_uiLastPosition &&
                     m_strLastLine.compare(0, std::string::npos, sLine ? sLine : "", uiLen) == 0;
    if (!bSameLine) {
        ++m_counts.ullLines;
        m_strLastLine.assign(sLine ? sLine : "", uiLen);
    }
    m_bAnyDelivery = true;
    m_uiLastPosition = uiPosition;
    ++m_counts.ullDeliveries;
    ++m_counts.mapPerChannel[ullChID];
}

void CDeliveryStats::CountEvent()
{
    std::lock_guard<std::mutex> lock(m_mtxCounts);
    ++m_counts.ullEvents;
}

CDeliveryStats::T_STATS_SNAPSHOT CDeliveryStats::Snapshot() const
{
    std::lock_guard<std::mutex> lock(m_mtxCounts);
    return m_counts;
}

void CDeliveryStats::StartReporter(unsigned int uiSeconds, FILE* pOut, std::function<std::string()> fnStatus,
                                   std::function<unsigned long long()> fnDropped)
{
    m_thReporter = std::thread(&CDeliveryStats::ReporterLoop, this, uiSeconds, pOut, std::move(fnStatus),
                               std::move(fnDropped));
}

void CDeliveryStats::StopReporter()
{
    {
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
    while (!m_cvReporter.wait_for(lock, std::chrono::seconds(uiSeconds), [this] { return m_bStopReporter; })) {
        T_STATS_SNAPSHOT current = Snapshot();
        auto tNow = std::chrono::steady_clock::now();
        double dSeconds = std::chrono::duration<double>(tNow - tPrevious).count();
        auto fnRate = [dSeconds](unsigned long long ullNow, unsigned long long ullBefore) {
            return dSeconds > 0 ? static_cast<double>(ullNow - ullBefore) / dSeconds : 0.0;
        };
        std::string strChannels;
        for (const auto& entry : current.mapPerChannel) {
            char sPart[64];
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
