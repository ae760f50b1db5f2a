/*
 * Turns running totals into a status line on standard error, with rates measured against the
 * totals of the line before. Print also sets the due time that IsDue tests.
 */
#include "aclpeer/ProgressReport.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <string>

const unsigned CProgressReport::kTerminalSeconds;

// With neither a positive dSeconds nor a terminal the interval is 0, which keeps IsDue false for
// good.
CProgressReport::CProgressReport(double dSeconds)
    : m_tInterval(dSeconds > 0 ? dSeconds : (isatty(STDERR_FILENO) ? kTerminalSeconds : 0)),
      m_tNext(Clock::now() + std::chrono::duration_cast<Clock::duration>(m_tInterval)), m_tLast(Clock::now())
{
}

void CProgressReport::Print(const T_PROGRESS& progress)
{
    const Clock::time_point tNow = Clock::now();
    const double dSeconds = std::chrono::duration<double>(tNow - m_tLast).count();
    // The subtraction is unsigned, so a total must not shrink between calls. 300 lines before and
    // 800 now, 10 s apart, give 50.0.
    const auto fnRate = [dSeconds](unsigned long long ullNow, unsigned long long ullBefore) {
        return dSeconds > 0 ? static_cast<double>(ullNow - ullBefore) / dSeconds : 0.0;
    };
    std::string strBehind;
    if (progress.bHasBehind) {
        strBehind = ", " + std::to_string(progress.ullBehind) + " byte(s) behind the file's end";
    }
    std::fprintf(stderr,
                 "aclpeer: stats: read %llu line(s), spooled %llu, confirmed %llu; %.1f spooled/s, %.1f confirmed/s; "
                 "spool depth %zu line(s) (%llu bytes)%s\n",
                 progress.ullRead, progress.ullSpooled, progress.ullConfirmed,
                 fnRate(progress.ullSpooled, m_last.ullSpooled), fnRate(progress.ullConfirmed, m_last.ullConfirmed),
                 progress.uiDepth, progress.ullDepthBytes, strBehind.c_str());
    m_last = progress;
    m_tLast = tNow;
    // Counted from this print, so a late line is not followed by a burst.
    m_tNext = tNow + std::chrono::duration_cast<Clock::duration>(m_tInterval);
}
