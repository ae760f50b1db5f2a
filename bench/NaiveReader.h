// Internal: CNaiveReader (reader C), the straightforward line reader: one receive call per byte.
#ifndef BENCH_NAIVE_READER_H
#define BENCH_NAIVE_READER_H

#include "bench/PlainReader.h"

class CNaiveReader : public CPlainReader {
protected:
    void ReadStream(CLoopbackSocket& peer, uint64_t ullLines, const CRunProbe& probe, TStreamCount& count) override;
};

#endif
