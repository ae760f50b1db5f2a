// The event-path benchmark: readers A (bulk limit), B (the plug-in) and C (naive) in interleaved
// rounds over the same flood of lines, then latency (with a plain reader's floor at the same rate),
// control path and memory over a long flood.
// Exits non-zero when any reader's counts differ from what was sent; speed never fails a run.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench/BridgeProgram.h"
#include "bench/BridgeTable.h"
#include "bench/BulkReader.h"
#include "bench/LatencyFloor.h"
#include "bench/LineBlock.h"
#include "bench/LineGenerator.h"
#include "bench/NaiveReader.h"
#include "bench/PluginReader.h"
#include "bench/ResultTable.h"
#include "bench/StreamSender.h"
#include "tls/TlsTestFiles.h"

namespace {

// The generator and the block are built from this length, and the sink's callback cost is measured
// with the same value, so a change here reaches the measurements as a whole.
const unsigned kLineBytes = 200;
const unsigned kChannels = 16;
const unsigned kBlockLines = 20000;
const unsigned kKeepAliveEvery = 50;
// Passed to the table beside the number of lines really flooded, because a time budget may have
// cut the long flood below it.
const uint64_t kRequiredFloodLines = 10000000;
// Longest a single plug-in round or the long flood may take; a slower plug-in gets fewer lines.
const double kRoundBudgetSeconds = 20;
// Reader C gets a budget of its own, so a slow C shortens only its own rounds and not those of A
// and B.
const double kNaiveBudgetSeconds = 5;

// The defaults describe the full run. Line counts here are wishes: main lowers those of the reader
// rounds and of the long flood to what the measured rates can do in their budgets.
struct TBenchOptions {
    bool bQuick = false;
    unsigned uiRounds = 5;
    uint64_t ullLines = 2000000;
    uint64_t ullNaiveLines = 20000;
    uint64_t ullWarmLines = 100000;
    // 0 leaves out the long flood and its memory figures.
    uint64_t ullFloodLines = kRequiredFloodLines;
    double dFloodBudgetSeconds = 120;
    unsigned uiLatencySeconds = 10;
    unsigned uiLatencyRate = 100;
    unsigned uiControlCycles = 10;
    std::string strPlugin = BENCH_PLUGIN_PATH;
    std::string strAclhost = BENCH_ACLHOST_PATH;
    // Each bridge round writes every line into a file, so the rounds are shorter than the others.
    uint64_t ullBridgeLines = 1000000;
};

void Usage()
{
    std::printf(
        "usage: bench_event_path [--quick] [--rounds N] [--lines N] [--naive-lines N] [--flood-lines N]\n"
        "                        [--flood-budget SECONDS] [--bridge-lines N] [--plugin PATH] [--aclhost PATH]\n"
        "  --quick         a few seconds: small counts, one-second latency run (checks counts only)\n"
        "  --flood-budget  longest the memory flood may take; a slower plug-in floods fewer lines\n"
        "  --bridge-lines  lines a round of aclhost, rsyslog and syslog-ng writing a file\n");
}

// Overwrites whatever was parsed before it, so the place of --quick matters: "--rounds 7 --quick"
// runs 2 rounds, "--quick --rounds 7" runs 7. The latency rate stays at 100 a second, which makes
// 100 latency lines in the one second.
void MakeQuick(TBenchOptions& options)
{
    options.bQuick = true;
    options.uiRounds = 2;
    options.ullLines = 10000;
    options.ullNaiveLines = 1000;
    options.ullWarmLines = 1000;
    options.ullFloodLines = 10000;
    options.ullBridgeLines = 10000;
    options.uiLatencySeconds = 1;
    options.uiControlCycles = 1;
}

// Reads the arguments from left to right into options. An option without its value matches no
// branch and ends in the usage text, just as an unknown word does; main then exits with 2.
bool ParseOptions(int argc, char** argv, TBenchOptions& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i];
        const bool bHasValue = i + 1 < argc;
        if (strArg == "--quick") {
            MakeQuick(options);
        } else if (strArg == "--rounds" && bHasValue) {
            // Text that is not a number reads as 0 and is raised to 1, so at least one round runs.
            options.uiRounds = static_cast<unsigned>(std::max(1L, std::atol(argv[++i])));
        } else if (strArg == "--lines" && bHasValue) {
            options.ullLines = std::max(1000ULL, std::strtoull(argv[++i], nullptr, 10));
        } else if (strArg == "--naive-lines" && bHasValue) {
            options.ullNaiveLines = std::max(100ULL, std::strtoull(argv[++i], nullptr, 10));
        } else if (strArg == "--flood-lines" && bHasValue) {
            // No lower limit here, unlike the other line counts, because 0 is the way to turn the
            // long flood off.
            options.ullFloodLines = std::strtoull(argv[++i], nullptr, 10);
        } else if (strArg == "--flood-budget" && bHasValue) {
            options.dFloodBudgetSeconds = std::max(1.0, std::atof(argv[++i]));
        } else if (strArg == "--bridge-lines" && bHasValue) {
            options.ullBridgeLines = std::max(1000ULL, std::strtoull(argv[++i], nullptr, 10));
        } else if (strArg == "--plugin" && bHasValue) {
            options.strPlugin = argv[++i];
        } else if (strArg == "--aclhost" && bHasValue) {
            options.strAclhost = argv[++i];
        } else {
            Usage();
            return false;
        }
    }
    return true;
}

// A failed count leaves sender and plug-in in an unknown state: report and leave at once.
[[noreturn]] void Fail(const char* sWhat, const std::string& strError)
{
    // The result tables are printed only at the end of main, so a failure at any earlier point
    // leaves this message and no figures.
    std::fprintf(stderr, "bench: FAILED: %s: %s\n", sWhat, strError.c_str());
    std::fflush(stdout);
    std::fflush(stderr);
    // _exit runs no destructors and does not flush stdio, hence the two flushes before it.
    _exit(1);
}

// Returns the smaller of the wish and what the rate can do in dSeconds, where the latter is first
// raised to ullFloor. A wish of 2,000,000 at 50,000 lines/s and 20 s gives 1,000,000. At 100
// lines/s the 2,000 affordable lines become the floor of 10,000. A wish below the floor stands:
// 1,000 stays 1,000.
uint64_t WithinBudget(uint64_t ullWanted, double dLinesPerSecond, double dSeconds, uint64_t ullFloor)
{
    const uint64_t ullAffordable = static_cast<uint64_t>(dLinesPerSecond * dSeconds);
    return std::min(ullWanted, std::max(ullAffordable, ullFloor));
}

// aclhost, rsyslog and syslog-ng in interleaved rounds; a program that is not installed, or
// that fails a round, is skipped with its reason. Only aclhost's counts can fail the run.
void RunBridges(const TBenchOptions& options, CStreamSender& sender, const CLineBlock& block, CBridgeTable& table)
{
    // The order must be that of CBridgeTable::EBridge, because both loops below cast the array
    // index to that enum.
    CBridgeProgram aPrograms[CBridgeTable::eBridgeCount] = {
        CBridgeProgram::Aclhost(options.strAclhost, options.strPlugin, kChannels), CBridgeProgram::Rsyslog(),
        CBridgeProgram::SyslogNg()};
    for (int i = 0; i < CBridgeTable::eBridgeCount; ++i) {
        const CBridgeTable::EBridge eBridge = static_cast<CBridgeTable::EBridge>(i);
        table.SetName(eBridge, aPrograms[i].Name());
        // A program that cannot be found is marked before the rounds start. This holds for aclhost
        // too: when it is not built it is skipped, while a round it fails ends the run.
        if (!aPrograms[i].Missing().empty()) {
            table.Skip(eBridge, aPrograms[i].Missing());
        }
    }
    // Rounds are the outer loop, so a slow change in the machine's load spreads over the programs
    // instead of falling on one of them.
    for (unsigned uiRound = 0; uiRound < options.uiRounds; ++uiRound) {
        for (int i = 0; i < CBridgeTable::eBridgeCount; ++i) {
            const CBridgeTable::EBridge eBridge = static_cast<CBridgeTable::EBridge>(i);
            if (table.IsSkipped(eBridge)) {
                continue;
            }
            TRunResult result;
            std::string strError;
            if (aPrograms[i].Flood(sender, block, options.ullBridgeLines, result, strError)) {
                table.AddRun(eBridge, result);
            } else if (eBridge == CBridgeTable::eBridgeAclhost) {
                Fail("aclhost run > file", strError);
            } else {
                // The skip also takes the program out of the remaining rounds through the
                // IsSkipped test above.
                table.Skip(eBridge, "a round failed: " + strError);
            }
        }
    }
}

// Takes the two counts after they were fitted to the budgets, so the heading tells what really ran
// and not what was asked for.
std::string SetupLine(const TBenchOptions& options, uint64_t ullLines, uint64_t ullNaiveLines)
{
    return "Event path: " + std::to_string(kLineBytes) + "-byte lines (every " + std::to_string(kKeepAliveEvery) +
           "th a keep-alive), " + std::to_string(kChannels) + " channels, writes of 1 B to 64 KiB; " +
           std::to_string(options.uiRounds) + " interleaved rounds A B B-TLS B-ACK C; per round A and each B " +
           std::to_string(ullLines) + " lines, C " + std::to_string(ullNaiveLines) + " lines" +
           (options.bQuick ? " (quick run)" : "");
}

}  // namespace

// Exits with 2 for bad arguments, with 1 through Fail, and with 0 otherwise, also when rsyslog or
// syslog-ng was skipped.
int main(int argc, char** argv)
{
    TBenchOptions options;
    if (!ParseOptions(argc, argv, options)) {
        return 2;
    }
    // One generator and one block serve the whole run. The sender and the counting readers get the
    // same block, so what is expected and what is sent come from the same lines.
    const CLineGenerator generator(kLineBytes, kChannels);
    const CLineBlock block(generator, kBlockLines, kKeepAliveEvery);
    CStreamSender sender(block, generator);
    // Certificates made with the openssl command before the sender forks.
    const CTlsTestFiles& tlsFiles = CTlsTestFiles::Instance();
    if (!tlsFiles.IsReady()) {
        Fail("TLS", "cannot make the certificates with the openssl command");
    }
    // Must come before Start: the sender is a forked process, and a path set in this process after
    // the fork would not reach it.
    sender.SetTlsFiles(tlsFiles.Path("ca.pem"), tlsFiles.Path("sender.pem"), tlsFiles.Path("sender.key"));
    // Forked before the plug-ins are opened, so the sender does not inherit a process in which
    // their threads may already run.
    if (!sender.Start()) {
        Fail("start", "cannot fork the sender");
    }
    // Three instances of the same plug-in stay open for the whole run: plain, over TLS and
    // acknowledged. The plain one also serves the long flood, the latency run and the control
    // path.
    CPluginReader plugin(options.strPlugin, kChannels);
    std::string strError;
    if (!plugin.Open(strError)) {
        Fail("plug-in", strError);
    }
    CPluginReader pluginTls(options.strPlugin, kChannels, tlsFiles.Dir());
    if (!pluginTls.Open(strError)) {
        Fail("plug-in over TLS", strError);
    }
    CPluginReader pluginAcknowledged(options.strPlugin, kChannels, std::string(), true);
    if (!pluginAcknowledged.Open(strError)) {
        Fail("plug-in, acknowledged", strError);
    }
    CBulkReader bulk;
    CNaiveReader naive;

    // Warm-up rounds, not reported; they also size the rounds to what the plug-in can take.
    TRunResult warm;
    if (!bulk.Run(sender, block, options.ullWarmLines, warm, strError)) {
        Fail("warm-up A", strError);
    }
    if (!plugin.Flood(sender, block, options.ullWarmLines, warm, strError)) {
        Fail("warm-up B", strError);
    }
    // Taken now because warm is overwritten by reader C below. The same rate later sizes the long
    // flood.
    const double dPluginRate = warm.LinesPerSecond();
    // This count holds for A and for all three B readers, so their rounds carry equal loads,
    // although only the plain B was timed for it.
    const uint64_t ullLines = WithinBudget(options.ullLines, dPluginRate, kRoundBudgetSeconds, 10000);
    if (!naive.Run(sender, block, std::min<uint64_t>(options.ullNaiveLines, 500), warm, strError)) {
        Fail("warm-up C", strError);
    }
    // Sized by C's own warm-up rate: at 1,000 lines/s the 5 s allow 5,000 of the default 20,000
    // lines.
    const uint64_t ullNaiveLines = WithinBudget(options.ullNaiveLines, warm.LinesPerSecond(), kNaiveBudgetSeconds, 500);

    CResultTable table(SetupLine(options, ullLines, ullNaiveLines));
    table.SetCallbackCost(CDeliverySink::MeasureCallbackNs(kChannels, kLineBytes, options.bQuick ? 100000 : 10000000));
    // Each round runs all five readers in turn, so drift in the machine's speed touches them
    // alike.
    for (unsigned uiRound = 0; uiRound < options.uiRounds; ++uiRound) {
        // One result is reused by the five readers, so each AddRun must come before the next
        // reader runs.
        TRunResult result;
        if (!bulk.Run(sender, block, ullLines, result, strError)) {
            Fail("reader A", strError);
        }
        table.AddRun(eReaderBulk, result);
        if (!plugin.Flood(sender, block, ullLines, result, strError)) {
            Fail("reader B", strError);
        }
        table.AddRun(eReaderPlugin, result);
        if (!pluginTls.Flood(sender, block, ullLines, result, strError)) {
            Fail("reader B over TLS", strError);
        }
        table.AddRun(eReaderPluginTls, result);
        if (!pluginAcknowledged.Flood(sender, block, ullLines, result, strError)) {
            Fail("reader B, acknowledged", strError);
        }
        table.AddRun(eReaderPluginAcknowledged, result);
        if (!naive.Run(sender, block, ullNaiveLines, result, strError)) {
            Fail("reader C", strError);
        }
        table.AddRun(eReaderNaive, result);
    }

    if (options.ullFloodLines > 0) {
        TFloodMemory memory;
        // With the default budget of 120 s, 50,000 lines/s gives a flood of 6,000,000 lines, and
        // from about 83,334 lines/s the full 10,000,000 are sent.
        const uint64_t ullFlood = WithinBudget(options.ullFloodLines, dPluginRate, options.dFloodBudgetSeconds, 10000);
        // An input to Flood, so it is set before the call: the baseline lies at a tenth of the
        // flood, 1,000,000 of 10,000,000 lines.
        memory.ullBaselineLines = ullFlood / 10;
        TRunResult result;
        if (!plugin.Flood(sender, block, ullFlood, result, strError, &memory)) {
            Fail("long flood", strError);
        }
        table.SetFloodMemory(memory, ullFlood, kRequiredFloodLines);
    }

    std::vector<double> vLatencyNs;
    // Widened before the multiplication, so the product is formed in 64 bits. The defaults give
    // 100 * 10 = 1,000 lines.
    const uint64_t ullLatencyLines = static_cast<uint64_t>(options.uiLatencyRate) * options.uiLatencySeconds;
    if (!plugin.MeasureLatency(sender, ullLatencyLines, options.uiLatencyRate, vLatencyNs, strError)) {
        Fail("latency", strError);
    }
    table.SetLatency(vLatencyNs, options.uiLatencyRate, options.uiLatencySeconds);
    CLatencyFloor floor;
    std::vector<double> vFloorNs;
    // Uses the same line count and rate as the plug-in's latency run; with other values the two
    // rows could not be compared.
    if (!floor.Measure(sender, ullLatencyLines, options.uiLatencyRate, vFloorNs, strError)) {
        Fail("latency floor", strError);
    }
    table.SetLatencyFloor(vFloorNs);

    std::vector<double> vConnectMs;
    std::vector<double> vDisconnectMs;
    if (!plugin.MeasureControlPath(sender, options.uiControlCycles, vConnectMs, vDisconnectMs, strError)) {
        Fail("control path", strError);
    }
    table.SetControlPath(vConnectMs, vDisconnectMs);

    CBridgeTable bridges;
    // Still able to end the run through Fail when an aclhost round fails, which is before either
    // table is printed.
    RunBridges(options, sender, block, bridges);

    plugin.Close();
    pluginTls.Close();
    pluginAcknowledged.Close();
    table.Print(stdout);
    bridges.Print(stdout, options.ullBridgeLines);
    std::printf("\nAll counts matched what was sent.\n");
    return 0;
}
