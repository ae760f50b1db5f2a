// Internal: CPlainReader, a reference reader without the plug-in: it listens on loopback, lets
// the sender flood it and counts the line feeds it receives. Subclasses decide how to receive.
#ifndef BENCH_PLAIN_READER_H
#define BENCH_PLAIN_READER_H

#include <cstdint>
#include <string>

#include "bench/LineBlock.h"
#include "bench/LoopbackSocket.h"
#include "bench/RunStats.h"
#include "bench/StreamSender.h"

class CPlainReader {
public:
    virtual ~CPlainReader() {}

    // One flood of ullLines lines; false (with the reason) when the counts differ from those sent.
    bool Run(CStreamSender& sender, const CLineBlock& block, uint64_t ullLines, TRunResult& result,
             std::string& strError);

protected:
    // What ReadStream counted. timed holds the figures taken at the last expected line feed.
    struct TStreamCount {
        uint64_t ullLines = 0;
        uint64_t ullBytes = 0;
        uint64_t ullRecvCalls = 0;
        bool bTimed = false;
        TRunResult timed;
    };

    // Receives the peer's stream to its end.
    virtual void ReadStream(CLoopbackSocket& peer, uint64_t ullLines, const CRunProbe& probe,
                            TStreamCount& count) = 0;
};

#endif
