/*
 * Builds a block of event and keep-alive lines once, with a running total per line, so that counts
 * for any length of its repetition come from arithmetic instead of from generating the lines
 * again. The constructor fills the parallel vectors, one entry per line, and the query methods
 * only read them.
 */
#include "bench/LineBlock.h"

#include "wire/LenelWire.h"

CLineBlock::CLineBlock(const CLineGenerator& generator, unsigned uiLines, unsigned uiKeepAliveEvery)
    : m_uiChannels(generator.Channels())
{
    m_strData.reserve(static_cast<size_t>(uiLines) * (generator.LineBytes() + 1));
    uint64_t ullEvents = 0;
    uint64_t ullEventBytes = 0;
    for (unsigned i = 0; i < uiLines; ++i) {
        // Keep-alives sit mid-period, so the block's last line is always an event.
        const bool bKeepAlive = uiKeepAliveEvery > 1 && i % uiKeepAliveEvery == uiKeepAliveEvery / 2;
        if (bKeepAlive) {
            m_strData += LenelWire::kKeepAlive;
            m_vChannel.push_back(-1);
        } else {
            const unsigned uiChannel = generator.ChannelFor(i);
            const std::string strLine = generator.MakeEventLine(i, uiChannel, 0);
            m_strData += strLine;
            m_vChannel.push_back(static_cast<int>(uiChannel));
            ++ullEvents;
            ullEventBytes += strLine.size();
        }
        m_strData += '\n';
        m_vLineEnd.push_back(m_strData.size());
        m_vEventsUpTo.push_back(ullEvents);
        m_vEventBytesUpTo.push_back(ullEventBytes);
    }
}

// Whole rounds count the last total, and the rest adds the total of its last line. With event
// totals 1, 2, 2, 3, ten lines give 2 * 3 + 2 = 8. A rest of 0 must not index, as ullRest - 1
// would wrap.
uint64_t CLineBlock::Repeated(const std::vector<uint64_t>& vUpTo, uint64_t ullLines) const
{
    if (vUpTo.empty()) {
        return 0;
    }
    const uint64_t ullRounds = ullLines / vUpTo.size();
    const uint64_t ullRest = ullLines % vUpTo.size();
    return ullRounds * vUpTo.back() + (ullRest == 0 ? 0 : vUpTo[static_cast<size_t>(ullRest - 1)]);
}

uint64_t CLineBlock::BytesOfFirst(uint64_t ullLines) const { return Repeated(m_vLineEnd, ullLines); }

uint64_t CLineBlock::EventsInFirst(uint64_t ullLines) const { return Repeated(m_vEventsUpTo, ullLines); }

uint64_t CLineBlock::EventBytesInFirst(uint64_t ullLines) const { return Repeated(m_vEventBytesUpTo, ullLines); }

std::vector<uint64_t> CLineBlock::ChannelCountsInFirst(uint64_t ullLines) const
{
    std::vector<uint64_t> vPerBlock(m_uiChannels, 0);
    for (int iChannel : m_vChannel) {
        if (iChannel >= 0) {
            ++vPerBlock[static_cast<size_t>(iChannel)];
        }
    }
    const uint64_t ullRounds = m_vChannel.empty() ? 0 : ullLines / m_vChannel.size();
    const uint64_t ullRest = m_vChannel.empty() ? 0 : ullLines % m_vChannel.size();
    std::vector<uint64_t> vCounts(m_uiChannels, 0);
    for (unsigned k = 0; k < m_uiChannels; ++k) {
        vCounts[k] = ullRounds * vPerBlock[k];
    }
    // Only the unfinished round is walked, so the cost depends on the block's size, not on
    // ullLines.
    for (uint64_t i = 0; i < ullRest; ++i) {
        const int iChannel = m_vChannel[static_cast<size_t>(i)];
        if (iChannel >= 0) {
            ++vCounts[static_cast<size_t>(iChannel)];
        }
    }
    return vCounts;
}
