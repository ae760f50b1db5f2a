// Internal: CUnmatchedLineLog, what the host's operator learns of event lines that reached no
// channel: otherwise nothing would show that lines arrive at all when a sender writes its
// identifiers in a form the key scan does not read.
#ifndef METADATA_MODEL_ACLENEL_UNMATCHED_LINE_LOG_H
#define METADATA_MODEL_ACLENEL_UNMATCHED_LINE_LOG_H

#include <cstdint>
#include <functional>
#include <string>

// At most one line a minute per reason, a reason being which of the two identifiers could not
// be read (none, the panel, the device, both). A line says how many lines of its reason matched
// no channel since the last one said, the panel and device of the last as read, and, for each
// identifier not read, what follows its key in that line, or that the key is missing. Used by
// the distributing thread only; it allocates only when it says something.
class CUnmatchedLineLog {
public:
    using FnClockMS = std::function<int64_t()>;
    static const int64_t kWindowMS = 60 * 1000;

    // fnNowMS: a monotonic clock in milliseconds.
    explicit CUnmatchedLineLog(FnClockMS fnNowMS);

    // A line that matched no channel: szLine as distributed (searched up to its first zero
    // byte), the identifiers as read, and whether each one's value was read at all. Answers the
    // line to say now, or the empty text while its reason is held back.
    std::string Note(const char* szLine, int iPanelID, int iDeviceID, bool bPanelRead, bool bDeviceRead);
    // The counts still held back, one line each ending in a line feed, so that none goes unsaid
    // when the lines stop (the model disconnects); empty when there are none.
    std::string Flush();

private:
    struct T_REASON {
        bool bSaid;              // a line of this reason was said, at llSaidMS
        int64_t llSaidMS;
        unsigned long ulUnsaid;  // lines of this reason since then, this one included
        int iPanelID;            // the identifiers of the last of them, as read
        int iDeviceID;
    };
    static const int kReasons = 4;

    static std::string Say(T_REASON& reason, int64_t llNowMS);

    FnClockMS m_fnNowMS;
    T_REASON m_aReasons[kReasons];
};

#endif
