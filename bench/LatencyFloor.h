// Internal: CLatencyFloor, the latency the machine allows at all: a plain reader thread blocked
// in poll and recv on a loopback connection, fed by the same paced sender as the plug-in's
// latency run. The plug-in's latency is read against it.
#ifndef BENCH_LATENCY_FLOOR_H
#define BENCH_LATENCY_FLOOR_H

#include <cstdint>
#include <string>
#include <vector>

#include "bench/LoopbackSocket.h"
#include "bench/StreamSender.h"

class CLatencyFloor {
public:
    // ullLines timestamped lines at uiRate a second; vLatencyNs receives one figure per line, from
    // the sender's write to the return of the receive that brought the line's end.
    bool Measure(CStreamSender& sender, uint64_t ullLines, uint32_t uiRate, std::vector<double>& vLatencyNs,
                 std::string& strError);

private:
    // Runs on the reader thread until the peer closes the connection.
    static void ReadLines(CLoopbackSocket& peer, std::vector<double>& vLatencyNs);
    static void RecordLine(const std::string& strLine, uint64_t ullNowNs, std::vector<double>& vLatencyNs);
};

#endif
