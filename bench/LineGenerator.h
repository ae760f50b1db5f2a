// Internal: CLineGenerator, the event lines the benchmarks send: quoted key/value pairs of about
// a chosen size, with "PanelID" and "DeviceID" at positions that vary from line to line.
#ifndef BENCH_LINE_GENERATOR_H
#define BENCH_LINE_GENERATOR_H

#include <cstdint>
#include <string>

class CLineGenerator {
public:
    // uiLineBytes: the length a line is padded to (short lines drop optional pairs first);
    // uiChannels: how many distinct panel/device pairs the lines address.
    CLineGenerator(unsigned uiLineBytes, unsigned uiChannels);

    // The text of event number ullSeq (no line end), addressed to channel index uiChannel.
    // A non-zero ullSentNs adds a fixed-width "SentNs" pair for latency measurement.
    std::string MakeEventLine(uint64_t ullSeq, unsigned uiChannel, uint64_t ullSentNs) const;

    // A fixed pseudo-random channel index for event number ullSeq.
    unsigned ChannelFor(uint64_t ullSeq) const;

    unsigned Channels() const { return m_uiChannels; }
    unsigned LineBytes() const { return m_uiLineBytes; }

    // The panel and device identifiers of channel index uiChannel, and the channel's ID at the host.
    static int PanelOf(unsigned uiChannel) { return 1 + static_cast<int>(uiChannel / 16); }
    static int DeviceOf(unsigned uiChannel) { return 1 + static_cast<int>(uiChannel % 16); }
    static unsigned long long ChannelID(unsigned uiChannel) { return 1000ULL + uiChannel; }

    // The key of the send time, so that a reader can find it again.
    static const char* SentNsKey() { return "SentNs"; }

private:
    unsigned m_uiLineBytes;
    unsigned m_uiChannels;
};

#endif
