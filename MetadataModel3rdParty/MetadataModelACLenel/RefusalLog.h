// Internal: CRefusalLog, the rate limit on the receiver's lines about refused senders and about
// senders' lines that break the rules, so that a port scanner or a faulty sender cannot flood the
// host's standard error.
#ifndef METADATA_MODEL_ACLENEL_REFUSAL_LOG_H
#define METADATA_MODEL_ACLENEL_REFUSAL_LOG_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

// At most one line per subject (a sender's address) and reason a minute; the refusals of that kind within the minute
// are counted, and the count is said once the minute is over. At most kMaxKinds kinds are
// tracked at once; refusals of further kinds are counted together and said when room is free
// again, so the memory stays bounded whatever the peers do. Used by one thread.
class CRefusalLog {
public:
    using FnClockMS = std::function<int64_t()>;
    static const int64_t kWindowMS = 60 * 1000;
    static const std::size_t kMaxKinds = 256;

    // How the lines read: "<sLead> <subject>: <reason>", and for the kinds beyond kMaxKinds
    // "<sOverflowLead><count><sOverflowTail>".
    struct T_WORDING {
        const char* sLead;
        const char* sOverflowLead;
        const char* sOverflowTail;
    };
    static const T_WORDING kRefusedSenders;

    // fnNowMS: a monotonic clock in milliseconds.
    explicit CRefusalLog(FnClockMS fnNowMS, const T_WORDING& wording = kRefusedSenders);

    // A refusal of strAddress for strReason; the lines to say now (none while it is held back).
    std::vector<std::string> Note(const std::string& strAddress, const std::string& strReason);
    // The counts whose minute is over, as lines to say now.
    std::vector<std::string> TakeDue();

private:
    struct T_KIND {
        int64_t llSaidMS;       // when its last line was said
        unsigned long ulUnsaid;  // refusals since then
    };
    using Key = std::pair<std::string, std::string>;  // address, reason

    void Sweep(int64_t llNowMS, std::vector<std::string>& vLines);
    std::string Line(const std::string& strAddress, const std::string& strReason) const;

    FnClockMS m_fnNowMS;
    T_WORDING m_Wording;
    std::map<Key, T_KIND> m_mapKinds;
    unsigned long m_ulOverflowUnsaid;
};

#endif
