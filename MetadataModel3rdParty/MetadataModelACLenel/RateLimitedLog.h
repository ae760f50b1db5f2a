// Internal: CRateLimitedLog, the rate limit on the receiver's lines about what its senders and
// its system do wrong (refused senders, discarded lines, failed accepts), so that neither a port
// scanner nor a broken sender can flood the host's standard error.
#ifndef METADATA_MODEL_ACLENEL_RATE_LIMITED_LOG_H
#define METADATA_MODEL_ACLENEL_RATE_LIMITED_LOG_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

// A line is its own kind. At most one line per kind a minute: the first is said at once, the
// repeats within its minute are counted, and once the minute is over their count is said and
// starts the kind's next minute (a kind without repeats is forgotten, so its next line is said at
// once). At most kMaxKinds kinds are tracked at once; lines of further kinds are counted together
// and said when room is free again, so the memory stays bounded whatever the peers do. Used by
// one thread.
class CRateLimitedLog {
public:
    using FnClockMS = std::function<int64_t()>;
    using FnSay = std::function<void(const std::string& strLine)>;
    static const int64_t kWindowMS = 60 * 1000;
    static const std::size_t kMaxKinds = 256;

    // fnNowMS: a monotonic clock in milliseconds; fnSay: where the lines go.
    CRateLimitedLog(FnClockMS fnNowMS, FnSay fnSay);

    // One happening, said now or counted.
    void Note(const std::string& strLine);
    // Says the counts whose minute is over.
    void SayDue();

private:
    struct T_KIND {
        int64_t llSaidMS;        // when its last line was said
        unsigned long ulUnsaid;  // repeats since then
    };

    void Sweep(int64_t llNowMS);

    FnClockMS m_fnNowMS;
    FnSay m_fnSay;
    std::map<std::string, T_KIND> m_mapKinds;
    unsigned long m_ulOverflowUnsaid;
};

#endif
