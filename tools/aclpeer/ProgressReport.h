// Internal: aclpeer's status line on standard error while it forwards with --ack: every --stats
// seconds, or once a minute without --stats when standard error is a terminal.
#ifndef TOOLS_ACLPEER_PROGRESS_REPORT_H
#define TOOLS_ACLPEER_PROGRESS_REPORT_H

#include <chrono>
#include <cstdint>

// What the status line counts, since the start of the run.
struct T_PROGRESS {
    unsigned long long ullRead = 0;       // lines taken from the source
    unsigned long long ullSpooled = 0;    // of them, those in the spool (every one, in acknowledged mode)
    unsigned long long ullConfirmed = 0;  // spooled lines the host confirmed, an earlier run's included
    std::size_t uiDepth = 0;              // lines in the spool, unconfirmed
    unsigned long long ullDepthBytes = 0;
    bool bHasBehind = false;  // the source is a file, whose size tells how far behind it the reader is
    uint64_t ullBehind = 0;   // bytes of it beyond the last line taken
};

class CProgressReport {
public:
    static const unsigned kTerminalSeconds = 60;

    // dSeconds: between lines; 0 for none unless standard error is a terminal.
    explicit CProgressReport(double dSeconds);
    bool IsDue() const { return m_tInterval.count() > 0 && Clock::now() >= m_tNext; }
    // Prints the line, with rates since the last one.
    void Print(const T_PROGRESS& progress);

private:
    using Clock = std::chrono::steady_clock;
    std::chrono::duration<double> m_tInterval;
    Clock::time_point m_tNext;
    Clock::time_point m_tLast;
    T_PROGRESS m_last;
};

#endif
