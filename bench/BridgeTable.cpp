/*
 * Keeps the rounds of each bridge in arrays indexed by its EBridge value and reduces them to
 * medians when printing. Names, rounds and skip reasons have to be in place before Print, which
 * only reads them. The rows and the closing verdict both take throughput from
 * MedianLinesPerSecond, so they rest on the same figures.
 */
#include "bench/BridgeTable.h"

#include "bench/ResultTable.h"

namespace {

const double kMinAclhostShareOfRsyslog = 1.5;

}  // namespace

CBridgeTable::CBridgeTable() {}

void CBridgeTable::SetName(EBridge eBridge, const std::string& strName) { m_astrNames[eBridge] = strName; }

void CBridgeTable::AddRun(EBridge eBridge, const TRunResult& result) { m_avRuns[eBridge].push_back(result); }

// IsSkipped tests this string for emptiness, so an empty reason leaves the bridge in the table.
void CBridgeTable::Skip(EBridge eBridge, const std::string& strReason) { m_astrSkipped[eBridge] = strReason; }

double CBridgeTable::MedianLinesPerSecond(EBridge eBridge) const
{
    std::vector<double> vValues;
    for (const TRunResult& run : m_avRuns[eBridge]) {
        vValues.push_back(run.LinesPerSecond());
    }
    return CResultTable::Median(vValues);
}

void CBridgeTable::Print(std::FILE* pOut, uint64_t ullLines) const
{
    std::fprintf(pOut,
                 "\nBridges to a file: each program in its own process on loopback, the same sender, %llu lines a "
                 "round;\nCPU is the program's own, lines/s runs from the first write to the last line in the file\n",
                 static_cast<unsigned long long>(ullLines));
    std::fprintf(pOut, "%-34s %12s %9s %12s %12s %22s\n", "program (median of rounds)", "lines/s", "MB/s",
                 "CPU s/Mline", "x rsyslog", "RSS KiB in last round");
    // Every row divides by this median, so it is taken once; when it is not above 0, the ratio
    // column shows 0 instead of dividing by it.
    const double dRsyslog = MedianLinesPerSecond(eBridgeRsyslog);
    for (int i = 0; i < eBridgeCount; ++i) {
        const EBridge eBridge = static_cast<EBridge>(i);
        if (IsSkipped(eBridge) || m_avRuns[eBridge].empty()) {
            std::fprintf(pOut, "%-34s skipped: %s\n", m_astrNames[i].c_str(),
                         IsSkipped(eBridge) ? m_astrSkipped[i].c_str() : "no round ran");
            continue;
        }
        std::vector<double> vMB, vCpu;
        for (const TRunResult& run : m_avRuns[eBridge]) {
            vMB.push_back(run.MegabytesPerSecond());
            vCpu.push_back(run.CpuSecondsPerMillionLines());
        }
        const double dLines = MedianLinesPerSecond(eBridge);
        // back() needs at least one round, which the check at the top of the loop guarantees.
        const TRunResult& last = m_avRuns[eBridge].back();
        std::fprintf(pOut, "%-34s %12.0f %9.1f %12.3f %12.2f %10ld -> %-9ld\n", m_astrNames[i].c_str(), dLines,
                     CResultTable::Median(vMB), CResultTable::Median(vCpu), dRsyslog > 0 ? dLines / dRsyslog : 0,
                     last.lRssBeforeKiB, last.lRssAfterKiB);
    }
    const double dAclhost = MedianLinesPerSecond(eBridgeAclhost);
    const bool bJudged = dRsyslog > 0 && dAclhost > 0;
    std::fprintf(pOut, "\n%-52s %12s  %s\n", "target", "measured", "verdict");
    char sMeasured[32];
    std::snprintf(sMeasured, sizeof(sMeasured), "%.2f", bJudged ? dAclhost / dRsyslog : 0);
    // The verdict compares the unrounded ratio, while the column shows two decimals: 300000
    // against 200000 lines/s gives 1.50 and PASS, but a ratio of 1.496 also prints as 1.50 and is
    // a MISS.
    std::fprintf(pOut, "%-52s %12s  %s\n", "aclhost run > file lines/s >= 1.5 x rsyslog's", bJudged ? sMeasured : "-",
                 bJudged ? (dAclhost / dRsyslog >= kMinAclhostShareOfRsyslog ? "PASS" : "MISS")
                         : "-- (rsyslog or aclhost did not run)");
}
