/*
 * Turns deliveries, connection events and standard error lines into bounded state under one mutex,
 * and describes that state as JSON for readers. Deliveries land in per-channel rings and
 * one-second counters, while events join a numbered timeline and also drive the connected flag.
 * Diagnostic lines yield sender names, which are matched to that flag only when a reader asks.
 * Delivery and event numbers start at 1 and only grow, so a cursor of last seen numbers picks out
 * what is new. Private helpers that touch members expect m_mtxFeed to be held; the public methods
 * lock it themselves.
 */
#include "aclhost/console/LiveFeed.h"

#include "MetadataModelBase/IPluginModel.h"
#include "aclhost/HostText.h"

#include <algorithm>
#include <cctype>

using nlohmann::ordered_json;

namespace {

// Whole seconds of the wall clock, the key of the rate buckets. Naming times use the steady clock
// instead, as their differences must not jump when the wall clock is set.
long long EpochSecond(std::chrono::system_clock::time_point tWhen)
{
    return std::chrono::duration_cast<std::chrono::seconds>(tWhen.time_since_epoch()).count();
}

long long EpochMillis(std::chrono::system_clock::time_point tWhen)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(tWhen.time_since_epoch()).count();
}

const char kReceiverPrefix[] = "[LenelReceiver] sender ";
const char kConnected[] = " connected";
const char kOverTls[] = " over TLS as ";
const char kOverTlsUncertified[] = " over TLS without a certificate";
const char kRepeatsEnd[] = " more in the last minute, left unsaid)";
// Longer than the plug-in's minute, so that a sender it may still be counting is always in it.
const std::chrono::seconds kNamingWindow(90);

// Takes the plug-in's count of a minute's repeats, " (N more in the last minute, left unsaid)", off
// the end of strTail; whether there was one.
bool TakeRepeatCount(std::string& strTail)
{
    // In " (12 more in the last minute, left unsaid)" the fixed ending starts at index 4 and " ("
    // at 0, so the digits are at 2 and 3, and erasing from 0 leaves an empty tail.
    const std::size_t uiEndLength = sizeof kRepeatsEnd - 1;
    // The size is tested first, or the subtraction would wrap round on a short tail.
    if (strTail.size() < uiEndLength || strTail.compare(strTail.size() - uiEndLength, uiEndLength, kRepeatsEnd) != 0) {
        return false;
    }
    const std::size_t uiDigitsEnd = strTail.size() - uiEndLength;
    const std::size_t uiOpen = strTail.rfind(" (", uiDigitsEnd);
    if (uiOpen == std::string::npos || uiOpen + 2 >= uiDigitsEnd) {
        return false;
    }
    // Anything but digits means the bracket is no count, and strTail is left as it was.
    for (std::size_t i = uiOpen + 2; i < uiDigitsEnd; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(strTail[i]))) {
            return false;
        }
    }
    strTail.erase(uiOpen);
    return true;
}

}  // namespace

void CLiveFeed::OnDelivery(unsigned long long ullChID, const char* sLine, int iLen)
{
    auto tNow = std::chrono::system_clock::now();
    long long llSecond = EpochSecond(tNow);
    // A null line or a length of zero or less still counts as a delivery, with an empty line.
    std::size_t uiLength = sLine && iLen > 0 ? static_cast<std::size_t>(iLen) : 0;
    std::lock_guard<std::mutex> lock(m_mtxFeed);
    auto it = m_mapChannels.find(ullChID);
    if (it == m_mapChannels.end()) {
        // Only a channel not yet in the map is turned away; the known ones go on being recorded.
        if (m_mapChannels.size() >= kMaxChannels) {
            return;
        }
        it = m_mapChannels.emplace(ullChID, T_CHANNEL_FEED()).first;
    }
    T_CHANNEL_FEED& feed = it->second;
    ++feed.ullDeliveries;
    // Number n lies in slot n % 16, so 16 goes to slot 0 and 17 overwrites 1. CopyChannel finds
    // lines by the same rule.
    T_RECENT_LINE& slot = feed.vRing[feed.ullDeliveries % kRecentLines];
    slot.ullNumber = feed.ullDeliveries;
    slot.tWhen = tNow;
    slot.uiLength = uiLength;
    slot.strPrefix.assign(sLine ? sLine : "", std::min(uiLength, kLinePrefixBytes));
    std::size_t uiBucket = static_cast<std::size_t>(llSecond) % feed.vSecondOf.size();
    // Seconds 181 apart share a bucket, so each bucket is tagged with its second and zeroed when a
    // new one claims it. No timer has to clear a quiet channel.
    if (feed.vSecondOf[uiBucket] != llSecond) {
        feed.vSecondOf[uiBucket] = llSecond;
        feed.vCountIn[uiBucket] = 0;
    }
    ++feed.vCountIn[uiBucket];
}

void CLiveFeed::OnEvent(unsigned int uiEventID)
{
    const auto tNow = std::chrono::system_clock::now();
    std::lock_guard<std::mutex> lock(m_mtxFeed);
    NoteSender(uiEventID, tNow);
    // The number comes from m_ullEvents, not from the deque's size, so it keeps growing when old
    // events are dropped.
    m_dqTimeline.push_back({++m_ullEvents, tNow, uiEventID});
    if (m_dqTimeline.size() > kTimelineEvents) {
        m_dqTimeline.pop_front();
    }
}

void CLiveFeed::OnDiagnosticLine(const std::string& strLine)
{
    if (strLine.compare(0, sizeof kReceiverPrefix - 1, kReceiverPrefix) != 0) {
        return;
    }
    const std::string strRest = strLine.substr(sizeof kReceiverPrefix - 1);
    const std::size_t uiSpace = strRest.find(' ');
    const std::size_t uiConnected = sizeof kConnected - 1;
    if (uiSpace == 0 || uiSpace == std::string::npos || strRest.compare(uiSpace, uiConnected, kConnected) != 0) {
        return;
    }
    T_SENDER_NAME name;
    name.strAddress = strRest.substr(0, uiSpace);
    std::string strTail = strRest.substr(uiSpace + uiConnected);
    // The count comes off first, or it would be taken for part of the TLS name.
    const bool bRepeats = TakeRepeatCount(strTail);
    const std::size_t uiOverTls = sizeof kOverTls - 1;
    if (strTail.compare(0, uiOverTls, kOverTls) == 0 && strTail.size() > uiOverTls) {
        name.bTls = true;
        name.strTlsName = strTail.substr(uiOverTls);
    } else if (strTail == kOverTlsUncertified) {
        name.bTls = true;
    } else if (!strTail.empty()) {
        // An unknown ending, or "as" with no name after it, makes the whole line ignored rather
        // than half understood.
        return;
    }
    std::lock_guard<std::mutex> lock(m_mtxFeed);
    NoteSenderName(name, bRepeats);
}

// A count of repeats names the sender for the minute, not for the connection at hand.
void CLiveFeed::NoteSenderName(const T_SENDER_NAME& name, bool bRepeats)
{
    const auto tNow = std::chrono::steady_clock::now();
    // The previous naming was of another sender, so its time becomes the latest for any other.
    // With A named at 0 s, B at 10 s and A again at 20 s, m_tOtherNamed ends at 10 s.
    if (m_bNamed && !(m_named == name)) {
        m_tOtherNamed = m_tNamed;
    }
    m_bNamed = true;
    m_named = name;
    m_tNamed = tNow;
    if (!bRepeats) {
        m_bNamedAnew = true;
        m_namedAnew = name;
        m_tNamedAnew = tNow;
    }
}

// Null while no sender is connected or it cannot be told which one it is.
const CLiveFeed::T_SENDER_NAME* CLiveFeed::ConnectedSenderName() const
{
    if (!m_bSender) {
        return nullptr;
    }
    // A line of its own since the last sender ended can only be about a later connection, so it
    // wins over the guess below.
    if (m_bNamedAnew && m_tNamedAnew >= m_tSenderEnded) {
        return &m_namedAnew;
    }
    const auto tNow = std::chrono::steady_clock::now();
    // The clock's zero point stands for no other sender having been named.
    const bool bOthersLongAgo =
        m_tOtherNamed == std::chrono::steady_clock::time_point() || tNow - m_tOtherNamed > kNamingWindow;
    // Say A is named at 0 s, drops at 20 s, returns at 30 s and is not named again. At 40 s its
    // name is still within the window and is used, unless another sender was named in the last 90
    // s.
    if (m_bNamed && tNow - m_tNamed <= kNamingWindow && bOthersLongAgo) {
        return &m_named;
    }
    return nullptr;
}

void CLiveFeed::NoteSender(unsigned int uiEventID, std::chrono::system_clock::time_point tWhen)
{
    if (uiEventID == eMETADATA_EVENT_CONNECTION_RESTORE) {
        // The first restore only marks listening; one that comes while listening is a sender's.
        if (m_bListening) {
            m_bSender = true;
            m_tSenderSince = tWhen;
        }
        m_bListening = true;
    } else if (uiEventID == eMETADATA_EVENT_CONNECTION_LOST) {
        if (m_bSender) {
            m_bSender = false;
            m_tSenderSince = tWhen;
            // Kept on the steady clock because ConnectedSenderName compares it with the naming
            // times.
            m_tSenderEnded = std::chrono::steady_clock::now();
        } else {
            m_bListening = false;
        }
    }
}

ordered_json CLiveFeed::Sender() const
{
    std::lock_guard<std::mutex> lock(m_mtxFeed);
    ordered_json jSender = {{"connected", m_bSender}, {"since_ms", EpochMillis(m_tSenderSince)}};
    // The pointer leads into the feed's own members, so it is used only while the lock is held.
    const T_SENDER_NAME* pName = ConnectedSenderName();
    if (pName != nullptr) {
        jSender["address"] = pName->strAddress;
        jSender["tls"] = pName->bTls;
        if (!pName->strTlsName.empty()) {
            jSender["tls_name"] = pName->strTlsName;
        }
    }
    return jSender;
}

ordered_json CLiveFeed::DescribeEvent(const T_TIMELINE_EVENT& event)
{
    return {{"number", event.ullNumber},
            {"time_ms", EpochMillis(event.tWhen)},
            {"event_id", event.uiEventID},
            {"name", HostText::EventName(event.uiEventID)}};
}

CLiveFeed::T_CHANNEL_COPY CLiveFeed::CopyChannel(const T_CHANNEL_FEED& feed, unsigned long long& ullSeen,
                                                long long llNowSecond)
{
    T_CHANNEL_COPY copy;
    copy.ullDeliveries = feed.ullDeliveries;
    // The current second is left out as it is still filling. At second 1000 the rates cover 820 to
    // 999; 1000 itself uses bucket 95, last needed for 819, which is why there is one bucket more
    // than kRateSeconds.
    for (long long llSecond = llNowSecond - static_cast<long long>(kRateSeconds); llSecond < llNowSecond; ++llSecond) {
        std::size_t uiBucket = static_cast<std::size_t>(llSecond) % feed.vSecondOf.size();
        copy.vRates.push_back(feed.vSecondOf[uiBucket] == llSecond ? feed.vCountIn[uiBucket] : 0);
    }
    // After 20 deliveries the ring holds 5 to 20. A reader that has seen 18 gets 19 and 20; one
    // that has seen none gets all 16 and never sees 1 to 4.
    unsigned long long ullFirst = feed.ullDeliveries > kRecentLines ? feed.ullDeliveries - kRecentLines + 1 : 1;
    for (unsigned long long ullNumber = std::max(ullFirst, ullSeen + 1); ullNumber <= feed.ullDeliveries; ++ullNumber) {
        copy.vLines.push_back(feed.vRing[ullNumber % kRecentLines]);
    }
    ullSeen = feed.ullDeliveries;
    return copy;
}

ordered_json CLiveFeed::DescribeChannel(const T_CHANNEL_COPY& copy)
{
    ordered_json jLines = ordered_json::array();
    for (const T_RECENT_LINE& line : copy.vLines) {
        std::string strText;
        HostText::AppendPrintable(strText, line.strPrefix.data(), line.strPrefix.size());
        // A line of 5000 bytes gives a length of 5000 and 4096 shown_bytes, which counts the
        // stored prefix and not the text made from it.
        jLines.push_back({{"number", line.ullNumber},
                          {"time_ms", EpochMillis(line.tWhen)},
                          {"length", line.uiLength},
                          {"shown_bytes", line.strPrefix.size()},
                          {"text", strText}});
    }
    return {{"deliveries", copy.ullDeliveries}, {"rate", copy.vRates}, {"lines", jLines}};
}

ordered_json CLiveFeed::TakeUpdate(T_CURSOR& cursor) const
{
    long long llNowSecond = EpochSecond(std::chrono::system_clock::now());
    std::vector<T_CHANNEL_COPY> vCopies;
    std::vector<T_TIMELINE_EVENT> vEvents;
    {
        std::lock_guard<std::mutex> lock(m_mtxFeed);
        for (const auto& entry : m_mapChannels) {
            // A channel new to this reader starts at 0 in mapSeen, so its first update brings
            // whatever the ring still holds.
            vCopies.push_back(CopyChannel(entry.second, cursor.mapSeen[entry.first], llNowSecond));
            vCopies.back().ullChID = entry.first;
        }
        for (const T_TIMELINE_EVENT& event : m_dqTimeline) {
            if (event.ullNumber > cursor.ullEventsSeen) {
                vEvents.push_back(event);
            }
        }
        // Set under the same lock as the copy, so no event can slip in between and be skipped.
        cursor.ullEventsSeen = m_ullEvents;
    }
    ordered_json jChannels = ordered_json::object();
    for (const T_CHANNEL_COPY& copy : vCopies) {
        jChannels[std::to_string(copy.ullChID)] = DescribeChannel(copy);
    }
    ordered_json jEvents = ordered_json::array();
    for (const T_TIMELINE_EVENT& event : vEvents) {
        jEvents.push_back(DescribeEvent(event));
    }
    // Sender locks m_mtxFeed, which one thread cannot lock twice, so this call must stay outside
    // the block above. It may therefore be newer than the events beside it.
    return {{"channels", jChannels}, {"events", jEvents}, {"sender", Sender()}};
}

// Touches no cursor, so a reader starting with a fresh one gets these events again from its first
// TakeUpdate.
ordered_json CLiveFeed::Timeline() const
{
    std::lock_guard<std::mutex> lock(m_mtxFeed);
    ordered_json jEvents = ordered_json::array();
    for (const T_TIMELINE_EVENT& event : m_dqTimeline) {
        jEvents.push_back(DescribeEvent(event));
    }
    return jEvents;
}
