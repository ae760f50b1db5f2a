// Internal: what the web console shows of deliveries and events as they happen.
#ifndef TOOLS_ACLHOST_CONSOLE_LIVE_FEED_H
#define TOOLS_ACLHOST_CONSOLE_LIVE_FEED_H

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Fed from the plug-in's callbacks, read by the console's stream. A page is sent a sample, never
// every line: each channel keeps only its newest lines, and of each line its first bytes with its
// full length, so at a flood of long lines a reader sees the latest few per tick and the counters,
// and the feed's memory stays the same whatever the sender sends. Every operation is safe from any
// thread; the callbacks' part is a copy of a bounded prefix into a ring and a few counters, and
// a reader holds the lock only to copy the same out: a page update is built outside it.
class CLiveFeed {
public:
    static constexpr std::size_t kRecentLines = 16;
    static constexpr std::size_t kLinePrefixBytes = 4096;
    // Deliveries of channels beyond these are counted by the host, not shown.
    static constexpr std::size_t kMaxChannels = 64;
    static constexpr std::size_t kRateSeconds = 180;
    static constexpr std::size_t kTimelineEvents = 200;

    // Where one reader stands: the last delivery number seen per channel, the last event number.
    struct T_CURSOR {
        std::map<unsigned long long, unsigned long long> mapSeen;
        unsigned long long ullEventsSeen = 0;
    };

    void OnDelivery(unsigned long long ullChID, const char* sLine, int iLen);
    void OnEvent(unsigned int uiEventID);
    // One line of the process's standard error: the plug-in names each sender it accepts there.
    void OnDiagnosticLine(const std::string& strLine);

    // Per channel: deliveries, lines/s of the last kRateSeconds whole seconds (oldest first),
    // the lines the reader has not seen yet (at most kRecentLines); the events since the reader's
    // last call. Advances the cursor.
    nlohmann::ordered_json TakeUpdate(T_CURSOR& cursor) const;
    // The timeline of connection events, oldest first.
    nlohmann::ordered_json Timeline() const;
    // {"connected": whether a sender is, "since_ms": since when it is, or since when none is};
    // while one is and the plug-in has named it: "address", "tls" and, over TLS with a
    // certificate, "tls_name".
    nlohmann::ordered_json Sender() const;

private:
    struct T_RECENT_LINE {
        unsigned long long ullNumber = 0;
        std::chrono::system_clock::time_point tWhen;
        std::size_t uiLength = 0;  // of the whole line
        std::string strPrefix;     // its first kLinePrefixBytes
    };
    struct T_CHANNEL_FEED {
        unsigned long long ullDeliveries = 0;
        std::vector<T_RECENT_LINE> vRing = std::vector<T_RECENT_LINE>(kRecentLines);
        std::vector<long long> vSecondOf = std::vector<long long>(kRateSeconds + 1, -1);
        std::vector<unsigned long long> vCountIn = std::vector<unsigned long long>(kRateSeconds + 1, 0);
    };
    struct T_TIMELINE_EVENT {
        unsigned long long ullNumber = 0;
        std::chrono::system_clock::time_point tWhen;
        unsigned int uiEventID = 0;
    };

    // What a reader takes of one channel under the lock, described after it.
    struct T_CHANNEL_COPY {
        unsigned long long ullChID = 0;
        unsigned long long ullDeliveries = 0;
        std::vector<unsigned long long> vRates;
        std::vector<T_RECENT_LINE> vLines;
    };

    struct T_SENDER_NAME {
        std::string strAddress;
        bool bTls = false;
        std::string strTlsName;  // the certificate's names; empty without a certificate
        bool operator==(const T_SENDER_NAME& other) const
        {
            return strAddress == other.strAddress && bTls == other.bTls && strTlsName == other.strTlsName;
        }
    };

    static nlohmann::ordered_json DescribeEvent(const T_TIMELINE_EVENT& event);
    void NoteSender(unsigned int uiEventID, std::chrono::system_clock::time_point tWhen);
    void NoteSenderName(const T_SENDER_NAME& name, bool bRepeats);
    const T_SENDER_NAME* ConnectedSenderName() const;
    static nlohmann::ordered_json DescribeChannel(const T_CHANNEL_COPY& copy);
    static T_CHANNEL_COPY CopyChannel(const T_CHANNEL_FEED& feed, unsigned long long& ullSeen, long long llNowSecond);

    mutable std::mutex m_mtxFeed;
    std::map<unsigned long long, T_CHANNEL_FEED> m_mapChannels;
    std::deque<T_TIMELINE_EVENT> m_dqTimeline;
    unsigned long long m_ullEvents = 0;
    // The host interface tells the model's connect and a sender's with the same 3601, and their
    // ends with the same 3600; the order tells them apart (the model's 3601 comes first, a
    // disconnect ends the sender first).
    bool m_bListening = false;
    bool m_bSender = false;
    std::chrono::system_clock::time_point m_tSenderSince = std::chrono::system_clock::now();
    // The plug-in names a sender once a minute at most (a repeat within the minute is counted,
    // and the count said later), so a sender that came back soon is not named again: it is the
    // one named last if no other was named within the minute; otherwise it stays unnamed.
    std::chrono::steady_clock::time_point m_tSenderEnded;  // the last sender's end
    bool m_bNamed = false;
    T_SENDER_NAME m_named;  // named last, by a line or a count
    std::chrono::steady_clock::time_point m_tNamed;
    std::chrono::steady_clock::time_point m_tOtherNamed;  // the last naming of any other sender
    bool m_bNamedAnew = false;
    T_SENDER_NAME m_namedAnew;  // named last by a line of its own
    std::chrono::steady_clock::time_point m_tNamedAnew;
};

#endif
