// Internal: TRunResult, the figures of one measured run of a reader, and CRunProbe, which takes
// them: wall time, CPU time of this process (the receiving side; the sender is another process),
// resident memory, and the receive and poll calls made through APR.
#ifndef BENCH_RUN_STATS_H
#define BENCH_RUN_STATS_H

#include <cstdint>

struct TRunResult {
    double dSeconds = 0;
    double dCpuSeconds = 0;
    uint64_t ullLines = 0;      // lines on the wire, keep-alives included
    uint64_t ullBytes = 0;      // bytes on the wire
    uint64_t ullRecvCalls = 0;  // receive calls made by the receiving side
    uint64_t ullPollCalls = 0;  // poll calls made by the receiving side
    long lRssBeforeKiB = 0;
    long lRssAfterKiB = 0;

    double LinesPerSecond() const { return dSeconds > 0 ? ullLines / dSeconds : 0; }
    double MegabytesPerSecond() const { return dSeconds > 0 ? ullBytes / dSeconds / 1e6 : 0; }
    double CpuSecondsPerMillionLines() const { return ullLines > 0 ? dCpuSeconds * 1e6 / ullLines : 0; }
    double RecvCallsPerLine() const { return ullLines > 0 ? static_cast<double>(ullRecvCalls) / ullLines : 0; }
    double PollCallsPerLine() const { return ullLines > 0 ? static_cast<double>(ullPollCalls) / ullLines : 0; }
};

class CRunProbe {
public:
    // Takes the starting values: clock, CPU time, resident memory and the APR call counts.
    void Start();
    // The run's figures since Start; the caller fills in what it counted itself.
    TRunResult Stop() const;

    // CLOCK_MONOTONIC in nanoseconds; comparable across the processes of one machine.
    static uint64_t NowNs();
    // VmRSS of this process in KiB, 0 when it cannot be read.
    static long ResidentKiB();
    // User plus system CPU seconds of all threads of this process.
    static double ProcessCpuSeconds();

private:
    uint64_t m_ullStartNs = 0;
    double m_dStartCpu = 0;
    long m_lStartRssKiB = 0;
    uint64_t m_ullStartRecv = 0;
    uint64_t m_ullStartPoll = 0;
};

#endif
