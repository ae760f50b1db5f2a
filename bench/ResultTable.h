// Internal: CResultTable, the benchmark's report: medians per reader over the interleaved rounds,
// the ratios, the latency, the control path, the memory over a long flood, and the targets.
#ifndef BENCH_RESULT_TABLE_H
#define BENCH_RESULT_TABLE_H

#include <cstdio>
#include <string>
#include <vector>

#include "bench/PluginReader.h"
#include "bench/RunStats.h"

enum EReader {
    eReaderBulk = 0,
    eReaderPlugin = 1,
    eReaderPluginTls = 2,
    eReaderPluginAcknowledged = 3,
    eReaderNaive = 4,
    eReaderCount = 5
};

class CResultTable {
public:
    // strSetup: one line naming lines, channels and rounds.
    explicit CResultTable(const std::string& strSetup);

    void AddRun(EReader eReader, const TRunResult& result);
    void SetLatency(const std::vector<double>& vLatencyNs, unsigned uiRate, unsigned uiSeconds);
    // The plain reader's latency at the same rate, printed with the plug-in's as a ratio to it.
    void SetLatencyFloor(const std::vector<double>& vFloorNs);
    // What the benchmark's own metadata callback costs a call, in nanoseconds (part of B's time).
    void SetCallbackCost(double dNs) { m_dCallbackNs = dNs; }
    void SetControlPath(const std::vector<double>& vConnectMs, const std::vector<double>& vDisconnectMs);
    // ullRequiredLines: the flood length the memory target asks for; a shorter flood shows the figures only.
    void SetFloodMemory(const TFloodMemory& memory, uint64_t ullLines, uint64_t ullRequiredLines);

    void Print(std::FILE* pOut) const;

    static double Median(std::vector<double> vValues);
    // The q-quantile (0..1) by the nearest-rank rule.
    static double Quantile(std::vector<double> vValues, double dQ);

private:
    double MedianOf(EReader eReader, double (TRunResult::*pfnFigure)() const) const;
    double MedianRss(EReader eReader, bool bAfter) const;
    void PrintReaders(std::FILE* pOut) const;
    void PrintExtras(std::FILE* pOut) const;
    void PrintLatencyFloor(std::FILE* pOut) const;
    void PrintTargets(std::FILE* pOut) const;
    static std::string Machine();

    std::string m_strSetup;
    std::vector<TRunResult> m_avRuns[eReaderCount];
    std::vector<double> m_vLatencyNs;
    unsigned m_uiLatencyRate = 0;
    unsigned m_uiLatencySeconds = 0;
    std::vector<double> m_vLatencyFloorNs;
    double m_dCallbackNs = 0;
    std::vector<double> m_vConnectMs;
    std::vector<double> m_vDisconnectMs;
    TFloodMemory m_FloodMemory;
    uint64_t m_ullFloodLines = 0;
    uint64_t m_ullFloodRequiredLines = 0;
};

#endif
