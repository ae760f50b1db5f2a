#include "aclhost/console/CLiveFeed.h"

#include "aclhost/COutputSink.h"
#include "aclhost/HostText.h"

#include <algorithm>

using nlohmann::ordered_json;

namespace {

long long EpochSecond(std::chrono::system_clock::time_point tWhen)
{
    return std::chrono::duration_cast<std::chrono::seconds>(tWhen.time_since_epoch()).count();
}

long long EpochMillis(std::chrono::system_clock::time_point tWhen)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(tWhen.time_since_epoch()).count();
}

}  // namespace

void CLiveFeed::OnDelivery(unsigned long long ullChID, const char* sLine, int iLen)
{
    auto tNow = std::chrono::system_clock::now();
    long long llSecond = EpochSecond(tNow);
    std::lock_guard<std::mutex> lock(m_mtxFeed);
    T_CHANNEL_FEED& feed = m_mapChannels[ullChID];
    ++feed.ullDeliveries;
    T_RECENT_LINE& slot = feed.vRing[feed.ullDeliveries % RECENT_LINES];
    slot.ullNumber = feed.ullDeliveries;
    slot.tWhen = tNow;
    slot.strBytes.assign(sLine ? sLine : "", sLine && iLen > 0 ? static_cast<std::size_t>(iLen) : 0);
    std::size_t uiBucket = static_cast<std::size_t>(llSecond) % feed.vSecondOf.size();
    if (feed.vSecondOf[uiBucket] != llSecond) {
        feed.vSecondOf[uiBucket] = llSecond;
        feed.vCountIn[uiBucket] = 0;
    }
    ++feed.vCountIn[uiBucket];
}

void CLiveFeed::OnEvent(unsigned int uiEventID)
{
    std::lock_guard<std::mutex> lock(m_mtxFeed);
    m_dqTimeline.push_back({++m_ullEvents, std::chrono::system_clock::now(), uiEventID});
    if (m_dqTimeline.size() > TIMELINE_EVENTS) {
        m_dqTimeline.pop_front();
    }
}

ordered_json CLiveFeed::DescribeEvent(const T_TIMELINE_EVENT& event)
{
    return {{"number", event.ullNumber},
            {"time_ms", EpochMillis(event.tWhen)},
            {"event_id", event.uiEventID},
            {"name", COutputSink::EventName(event.uiEventID)}};
}

ordered_json CLiveFeed::DescribeChannel(const T_CHANNEL_FEED& feed, unsigned long long& ullSeen,
                                        long long llNowSecond) const
{
    ordered_json jRates = ordered_json::array();
    for (long long llSecond = llNowSecond - static_cast<long long>(RATE_SECONDS); llSecond < llNowSecond; ++llSecond) {
        std::size_t uiBucket = static_cast<std::size_t>(llSecond) % feed.vSecondOf.size();
        jRates.push_back(feed.vSecondOf[uiBucket] == llSecond ? feed.vCountIn[uiBucket] : 0);
    }
    ordered_json jLines = ordered_json::array();
    unsigned long long ullFirst = feed.ullDeliveries > RECENT_LINES ? feed.ullDeliveries - RECENT_LINES + 1 : 1;
    for (unsigned long long ullNumber = std::max(ullFirst, ullSeen + 1); ullNumber <= feed.ullDeliveries; ++ullNumber) {
        const T_RECENT_LINE& line = feed.vRing[ullNumber % RECENT_LINES];
        jLines.push_back({{"number", line.ullNumber},
                          {"time_ms", EpochMillis(line.tWhen)},
                          {"length", line.strBytes.size()},
                          {"text", HostText::ToDisplayText(line.strBytes)}});
    }
    ullSeen = feed.ullDeliveries;
    return {{"deliveries", feed.ullDeliveries}, {"rate", jRates}, {"lines", jLines}};
}

ordered_json CLiveFeed::TakeUpdate(T_CURSOR& cursor) const
{
    long long llNowSecond = EpochSecond(std::chrono::system_clock::now());
    std::lock_guard<std::mutex> lock(m_mtxFeed);
    ordered_json jChannels = ordered_json::object();
    for (const auto& entry : m_mapChannels) {
        jChannels[std::to_string(entry.first)] = DescribeChannel(entry.second, cursor.mapSeen[entry.first], llNowSecond);
    }
    ordered_json jEvents = ordered_json::array();
    for (const T_TIMELINE_EVENT& event : m_dqTimeline) {
        if (event.ullNumber > cursor.ullEventsSeen) {
            jEvents.push_back(DescribeEvent(event));
        }
    }
    cursor.ullEventsSeen = m_ullEvents;
    return {{"channels", jChannels}, {"events", jEvents}};
}

// Moves no cursor, so it can be called at any time without changing what TakeUpdate sends next.
ordered_json CLiveFeed::Timeline() const
{
    std::lock_guard<std::mutex> lock(m_mtxFeed);
    ordered_json jEvents = ordered_json::array();
    for (const T_TIMELINE_EVENT& event : m_dqTimeline) {
        jEvents.push_back(DescribeEvent(event));
    }
    return jEvents;
}
