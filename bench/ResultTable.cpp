#include "bench/ResultTable.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const char* const kReaderNames[eReaderCount] = {"A bulk: 64 KiB recv + memchr", "B plug-in, 16 channels",
                                                "B plug-in over TLS (mutual)", "B plug-in, acknowledged",
                                                "C naive: 1-byte recv"};
// The architecture this benchmark was compiled for, which the machine line does not show.
#if defined(__x86_64__)
const char* const kBuildArchitecture = "x86-64";
#else
const char* const kBuildArchitecture = "i386";
#endif
const double kMinPluginShareOfBulk = 0.25;
const double kMinAcknowledgedShareOfPlain = 0.85;
const double kMaxRecvCallsPerLine = 0.01;
// "No growth": well under one byte per line over the flood, above page-granular allocator noise.
const long kRssToleranceKiB = 1024;

const char* Verdict(bool bMet) { return bMet ? "PASS" : "MISS"; }

}  // namespace

CResultTable::CResultTable(const std::string& strSetup) : m_strSetup(strSetup) {}

// Each round appends one result, and the report uses the median over a reader's rounds.
void CResultTable::AddRun(EReader eReader, const TRunResult& result) { m_avRuns[eReader].push_back(result); }

void CResultTable::SetLatency(const std::vector<double>& vLatencyNs, unsigned uiRate, unsigned uiSeconds)
{
    m_vLatencyNs = vLatencyNs;
    m_uiLatencyRate = uiRate;
    m_uiLatencySeconds = uiSeconds;
}

void CResultTable::SetLatencyFloor(const std::vector<double>& vFloorNs) { m_vLatencyFloorNs = vFloorNs; }

void CResultTable::SetControlPath(const std::vector<double>& vConnectMs, const std::vector<double>& vDisconnectMs)
{
    m_vConnectMs = vConnectMs;
    m_vDisconnectMs = vDisconnectMs;
}

// ullRequiredLines is the length a flood must reach before its memory growth is judged.
void CResultTable::SetFloodMemory(const TFloodMemory& memory, uint64_t ullLines, uint64_t ullRequiredLines)
{
    m_FloodMemory = memory;
    m_ullFloodLines = ullLines;
    m_ullFloodRequiredLines = ullRequiredLines;
}

// Takes its own copy, so sorting leaves the caller's order alone. An even count averages the two
// middle values: 4, 1, 3, 2 gives (2 + 3) / 2 = 2.5. An empty list gives 0.
double CResultTable::Median(std::vector<double> vValues)
{
    if (vValues.empty()) {
        return 0;
    }
    std::sort(vValues.begin(), vValues.end());
    const size_t uiMid = vValues.size() / 2;
    return vValues.size() % 2 == 1 ? vValues[uiMid] : (vValues[uiMid - 1] + vValues[uiMid]) / 2;
}

// Nearest-rank quantile, which returns a measured value and never interpolates. For 250 values and
// dQ = 0.99 the rank is ceil(247.5) = 248, so index 247 is taken; dQ = 1.0 gives the maximum.
double CResultTable::Quantile(std::vector<double> vValues, double dQ)
{
    if (vValues.empty()) {
        return 0;
    }
    std::sort(vValues.begin(), vValues.end());
    const double dRank = std::ceil(dQ * vValues.size());
    // A rank below 1, as for dQ = 0, is mapped to the first value; subtracting 1 from an unsigned
    // 0 would wrap around.
    const size_t uiIndex = dRank < 1 ? 0 : static_cast<size_t>(dRank) - 1;
    return vValues[std::min(uiIndex, vValues.size() - 1)];
}

// Takes a pointer to one of TRunResult's figure methods, so a single loop serves every column of
// the table.
double CResultTable::MedianOf(EReader eReader, double (TRunResult::*pfnFigure)() const) const
{
    std::vector<double> vValues;
    for (const TRunResult& run : m_avRuns[eReader]) {
        vValues.push_back((run.*pfnFigure)());
    }
    return Median(vValues);
}

// The resident sizes are plain fields and not methods, so MedianOf() cannot read them.
double CResultTable::MedianRss(EReader eReader, bool bAfter) const
{
    std::vector<double> vValues;
    for (const TRunResult& run : m_avRuns[eReader]) {
        vValues.push_back(static_cast<double>(bAfter ? run.lRssAfterKiB : run.lRssBeforeKiB));
    }
    return Median(vValues);
}

std::string CResultTable::Machine()
{
    std::string strModel = "unknown CPU";
    if (std::FILE* pInfo = std::fopen("/proc/cpuinfo", "r")) {
        char sLine[512];
        while (std::fgets(sLine, sizeof(sLine), pInfo) != nullptr) {
            const char* pColon = std::strchr(sLine, ':');
            if (std::strncmp(sLine, "model name", 10) == 0 && pColon != nullptr) {
                strModel = std::string(pColon + 2, std::strcspn(pColon + 2, "\n"));
                break;
            }
        }
        std::fclose(pInfo);
    }
    utsname system = {};
    uname(&system);
    return strModel + ", " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " CPUs, " + system.sysname + " " +
           system.release + " " + system.machine + " (" + kBuildArchitecture + " build)";
}

void CResultTable::Print(std::FILE* pOut) const
{
    std::fprintf(pOut, "\n%s\nMachine: %s\n\n", m_strSetup.c_str(), Machine().c_str());
    PrintReaders(pOut);
    PrintExtras(pOut);
    PrintTargets(pOut);
    std::fflush(pOut);
}

void CResultTable::PrintReaders(std::FILE* pOut) const
{
    std::fprintf(pOut, "%-30s %12s %9s %12s %10s %10s %22s\n", "reader (median of rounds)", "lines/s", "MB/s",
                 "CPU s/Mline", "recv/line", "poll/line", "RSS KiB before->after");
    for (int i = 0; i < eReaderCount; ++i) {
        const EReader eReader = static_cast<EReader>(i);
        if (m_avRuns[eReader].empty()) {
            continue;
        }
        std::fprintf(pOut, "%-30s %12.0f %9.1f %12.3f %10.4f %10.4f %10.0f -> %-9.0f\n", kReaderNames[i],
                     MedianOf(eReader, &TRunResult::LinesPerSecond), MedianOf(eReader, &TRunResult::MegabytesPerSecond),
                     MedianOf(eReader, &TRunResult::CpuSecondsPerMillionLines),
                     MedianOf(eReader, &TRunResult::RecvCallsPerLine), MedianOf(eReader, &TRunResult::PollCallsPerLine),
                     MedianRss(eReader, false), MedianRss(eReader, true));
    }
    const double dBulk = MedianOf(eReaderBulk, &TRunResult::LinesPerSecond);
    const double dPlugin = MedianOf(eReaderPlugin, &TRunResult::LinesPerSecond);
    const double dNaive = MedianOf(eReaderNaive, &TRunResult::LinesPerSecond);
    std::fprintf(pOut, "\nB/A lines/s: %.3f    B/C lines/s: %.1f\n", dBulk > 0 ? dPlugin / dBulk : 0,
                 dNaive > 0 ? dPlugin / dNaive : 0);
    if (m_dCallbackNs > 0 && dPlugin > 0) {
        const double dLineNs = 1e9 / dPlugin;
        std::fprintf(
            pOut, "B's host callback (counting, per-thread counters): %.1f ns a call, %.1f%% of B's %.1f ns a line\n",
            m_dCallbackNs, 100 * m_dCallbackNs / dLineNs, dLineNs);
    }
}

void CResultTable::PrintExtras(std::FILE* pOut) const
{
    // Latencies are stored in nanoseconds and printed in microseconds: 45000 becomes 45.0.
    if (!m_vLatencyNs.empty()) {
        std::fprintf(pOut,
                     "Latency, %u lines/s for %u s (%u lines), sender write to host callback: "
                     "p50 %.1f us, p99 %.1f us, max %.1f us\n",
                     m_uiLatencyRate, m_uiLatencySeconds, static_cast<unsigned>(m_vLatencyNs.size()),
                     Quantile(m_vLatencyNs, 0.5) / 1e3, Quantile(m_vLatencyNs, 0.99) / 1e3,
                     Quantile(m_vLatencyNs, 1.0) / 1e3);
    }
    PrintLatencyFloor(pOut);
    if (!m_vConnectMs.empty()) {
        std::fprintf(pOut,
                     "Control path, peer connected (%u cycles): Connect(true) median %.1f ms (max %.1f), "
                     "Disconnect(true) median %.1f ms (max %.1f)\n",
                     static_cast<unsigned>(m_vConnectMs.size()), Median(m_vConnectMs), Quantile(m_vConnectMs, 1.0),
                     Median(m_vDisconnectMs), Quantile(m_vDisconnectMs, 1.0));
    }
    if (m_ullFloodLines > 0) {
        // The plus flag shows the sign of the growth, so a shrinking process is visible as a
        // negative number.
        std::fprintf(pOut,
                     "Memory over a flood of %llu lines: %ld KiB after %llu lines, %ld KiB at the end (%+ld KiB), "
                     "peak %ld KiB\n",
                     static_cast<unsigned long long>(m_ullFloodLines), m_FloodMemory.lBaselineKiB,
                     static_cast<unsigned long long>(m_FloodMemory.ullBaselineLines), m_FloodMemory.lEndKiB,
                     m_FloodMemory.lEndKiB - m_FloodMemory.lBaselineKiB, m_FloodMemory.lPeakKiB);
    }
}

// Sets the plug-in's latency against that of a plain reader. A ratio of 1.50 means the plug-in
// takes half as long again; without plug-in latencies the ratios are 0.
void CResultTable::PrintLatencyFloor(std::FILE* pOut) const
{
    if (m_vLatencyFloorNs.empty()) {
        return;
    }
    const double dFloor50 = Quantile(m_vLatencyFloorNs, 0.5);
    const double dFloor99 = Quantile(m_vLatencyFloorNs, 0.99);
    std::fprintf(pOut,
                 "Latency floor, plain reader thread in poll + recv, same rate (%u lines): p50 %.1f us, p99 %.1f us, "
                 "max %.1f us; plug-in / floor: p50 %.2f, p99 %.2f\n",
                 static_cast<unsigned>(m_vLatencyFloorNs.size()), dFloor50 / 1e3, dFloor99 / 1e3,
                 Quantile(m_vLatencyFloorNs, 1.0) / 1e3, dFloor50 > 0 ? Quantile(m_vLatencyNs, 0.5) / dFloor50 : 0,
                 dFloor99 > 0 ? Quantile(m_vLatencyNs, 0.99) / dFloor99 : 0);
}

void CResultTable::PrintTargets(std::FILE* pOut) const
{
    const double dBulk = MedianOf(eReaderBulk, &TRunResult::LinesPerSecond);
    const double dShare = dBulk > 0 ? MedianOf(eReaderPlugin, &TRunResult::LinesPerSecond) / dBulk : 0;
    const double dRecv = MedianOf(eReaderPlugin, &TRunResult::RecvCallsPerLine);
    const long lGrowth = m_FloodMemory.lEndKiB - m_FloodMemory.lBaselineKiB;
    const bool bFullFlood = m_ullFloodLines > 0 && m_ullFloodLines >= m_ullFloodRequiredLines;

    std::fprintf(pOut, "\n%-52s %12s  %s\n", "target", "measured", "verdict");
    std::fprintf(pOut, "%-52s %12.3f  %s\n", "B lines/s >= 0.25 x A (200-byte lines, 16 channels)", dShare,
                 Verdict(dShare >= kMinPluginShareOfBulk));
    std::fprintf(pOut, "%-52s %12.4f  %s\n", "B receive calls per line <= 0.01", dRecv,
                 Verdict(dRecv <= kMaxRecvCallsPerLine));
    const double dPlain = MedianOf(eReaderPlugin, &TRunResult::LinesPerSecond);
    const double dAcknowledged =
        dPlain > 0 ? MedianOf(eReaderPluginAcknowledged, &TRunResult::LinesPerSecond) / dPlain : 0;
    std::fprintf(pOut, "%-52s %12.3f  %s\n", "B acknowledged lines/s >= 0.85 x B plain", dAcknowledged,
                 Verdict(dAcknowledged >= kMinAcknowledgedShareOfPlain));
    char sRssItem[96];
    std::snprintf(sRssItem, sizeof(sRssItem), "no RSS growth over %llu lines (< %ld KiB)",
                  static_cast<unsigned long long>(m_ullFloodRequiredLines), kRssToleranceKiB);
    char sGrowth[32];
    std::snprintf(sGrowth, sizeof(sGrowth), "%+ld KiB", lGrowth);
    std::fprintf(pOut, "%-52s %12s  %s\n", sRssItem, m_ullFloodLines > 0 ? sGrowth : "-",
                 bFullFlood ? Verdict(lGrowth < kRssToleranceKiB) : "-- (flood too short to judge)");
}
