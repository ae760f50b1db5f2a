// Internal: CBulkReader (reader A), the bulk limit of loopback: 64 KiB per receive call and
// memchr over the bytes, nothing else.
#ifndef BENCH_BULK_READER_H
#define BENCH_BULK_READER_H

#include <vector>

#include "bench/PlainReader.h"

class CBulkReader : public CPlainReader {
public:
    CBulkReader();

protected:
    void ReadStream(CLoopbackSocket& peer, uint64_t ullLines, const CRunProbe& probe, TStreamCount& count) override;

private:
    std::vector<char> m_vBuffer;
};

#endif
