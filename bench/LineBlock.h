// Internal: CLineBlock, a pre-generated block of lines (events with keep-alives mixed in) that a
// flood repeats end to end, and the counts a reader must see after any number of its lines.
#ifndef BENCH_LINE_BLOCK_H
#define BENCH_LINE_BLOCK_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/LineGenerator.h"

class CLineBlock {
public:
    // uiLines lines; every uiKeepAliveEvery-th line is the keep-alive "{}". The last line is an event.
    CLineBlock(const CLineGenerator& generator, unsigned uiLines, unsigned uiKeepAliveEvery);

    const char* Data() const { return m_strData.data(); }
    size_t Size() const { return m_strData.size(); }
    unsigned Lines() const { return static_cast<unsigned>(m_vLineEnd.size()); }
    unsigned Channels() const { return m_uiChannels; }
    // Where line uiLine starts and where its line feed stands, as offsets into Data().
    size_t StartOf(unsigned uiLine) const { return uiLine == 0 ? 0 : static_cast<size_t>(m_vLineEnd[uiLine - 1]); }
    size_t FeedOf(unsigned uiLine) const { return static_cast<size_t>(m_vLineEnd[uiLine]) - 1; }

    // Counts over the first ullLines lines of the endless repetition of the block.
    uint64_t BytesOfFirst(uint64_t ullLines) const;       // line ends included
    uint64_t EventsInFirst(uint64_t ullLines) const;      // lines other than keep-alives
    uint64_t EventBytesInFirst(uint64_t ullLines) const;  // event text without line ends
    std::vector<uint64_t> ChannelCountsInFirst(uint64_t ullLines) const;

private:
    // Value of a per-line running total after ullLines lines of the repetition.
    uint64_t Repeated(const std::vector<uint64_t>& vUpTo, uint64_t ullLines) const;

    std::string m_strData;
    unsigned m_uiChannels;
    std::vector<uint64_t> m_vLineEnd;         // offset just after line i's line feed
    std::vector<uint64_t> m_vEventsUpTo;      // events among lines 0..i
    std::vector<uint64_t> m_vEventBytesUpTo;  // event text bytes among lines 0..i
    std::vector<int> m_vChannel;              // channel index of line i, -1 for a keep-alive
};

#endif
