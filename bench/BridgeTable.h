// Internal: CBridgeTable, the report of the programs that bridge the stream into a file (aclhost
// run, rsyslog, syslog-ng): medians over the rounds, each against rsyslog, and aclhost's target.
#ifndef BENCH_BRIDGE_TABLE_H
#define BENCH_BRIDGE_TABLE_H

#include <cstdio>
#include <string>
#include <vector>

#include "bench/RunStats.h"

class CBridgeTable {
public:
    enum EBridge { eBridgeAclhost = 0, eBridgeRsyslog = 1, eBridgeSyslogNg = 2, eBridgeCount = 3 };

    CBridgeTable();

    void SetName(EBridge eBridge, const std::string& strName);
    void AddRun(EBridge eBridge, const TRunResult& result);
    // The program is left out of the table, with this reason.
    void Skip(EBridge eBridge, const std::string& strReason);
    bool IsSkipped(EBridge eBridge) const { return !m_astrSkipped[eBridge].empty(); }

    void Print(std::FILE* pOut, uint64_t ullLines) const;

private:
    double MedianLinesPerSecond(EBridge eBridge) const;

    std::string m_astrNames[eBridgeCount];
    std::string m_astrSkipped[eBridgeCount];
    std::vector<TRunResult> m_avRuns[eBridgeCount];
};

#endif
