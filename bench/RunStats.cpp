/*
 * Takes the figures of a run as differences: Start stores readings of the clock, the CPU time and
 * the APR call counts, and Stop subtracts them from new ones. Resident memory is reported as the
 * two readings themselves. Stop changes no state, so it needs a Start before it but may be
 * repeated.
 */
#include "bench/RunStats.h"

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <cstring>

#include "bench/AprCallCounter.h"

void CRunProbe::Start()
{
    m_lStartRssKiB = ResidentKiB();
    m_ullStartRecv = CAprCallCounter::RecvCalls();
    m_ullStartPoll = CAprCallCounter::PollCalls();
    m_dStartCpu = ProcessCpuSeconds();
    // Read last here and first in Stop, so that reading /proc stays outside the wall time.
    m_ullStartNs = NowNs();
}

TRunResult CRunProbe::Stop() const
{
    TRunResult result;
    result.dSeconds = (NowNs() - m_ullStartNs) / 1e9;
    result.dCpuSeconds = ProcessCpuSeconds() - m_dStartCpu;
    result.ullRecvCalls = CAprCallCounter::RecvCalls() - m_ullStartRecv;
    result.ullPollCalls = CAprCallCounter::PollCalls() - m_ullStartPoll;
    result.lRssBeforeKiB = m_lStartRssKiB;
    result.lRssAfterKiB = ResidentKiB();
    return result;
}

uint64_t CRunProbe::NowNs()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ULL + static_cast<uint64_t>(now.tv_nsec);
}

long CRunProbe::ResidentKiB()
{
    FILE* pStatus = std::fopen("/proc/self/status", "r");
    if (pStatus == nullptr) {
        return 0;
    }
    // Stays 0 when no VmRSS line turns up.
    long lKiB = 0;
    char sLine[256];
    while (std::fgets(sLine, sizeof(sLine), pStatus) != nullptr) {
        if (std::strncmp(sLine, "VmRSS:", 6) == 0) {
            std::sscanf(sLine + 6, "%ld", &lKiB);
            break;
        }
    }
    std::fclose(pStatus);
    return lKiB;
}

double CRunProbe::ProcessCpuSeconds()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}
