// Internal: CLineSplitter, the per-connection receive buffer that cuts a byte stream into lines.
#ifndef METADATA_MODEL_ACLENEL_LINE_SPLITTER_H
#define METADATA_MODEL_ACLENEL_LINE_SPLITTER_H

#include <cstddef>
#include <string>
#include <vector>

#include "wire/LenelWire.h"

// Bytes go in through WriteArea and Commit (one receive of many bytes fills the area); complete
// lines come out through NextLine, which serves every buffered line before more bytes are needed.
// A line is every byte up to the next line feed, which ends it and is not part of it; nothing else
// is stripped. A line longer than the splitter's limit (kMaxLineLength unless given) is discarded
// up to its line feed, and counted,
// so the memory of one splitter stays bounded whatever the stream holds.
// In the steady state no call allocates. Used by one thread at a time.
class CLineSplitter {
public:
    static const std::size_t kBufferSize = 64 * 1024;
    static const std::size_t kMaxLineLength = LenelWire::kMaxLineLength;

    explicit CLineSplitter(std::size_t uiMaxLineLength = kMaxLineLength);

    CLineSplitter(const CLineSplitter&) = delete;
    CLineSplitter& operator=(const CLineSplitter&) = delete;

    // Where the next bytes go; *puiSize receives the room there (at least 1 once NextLine has
    // answered false). The area is valid until the next call of any operation.
    char* WriteArea(std::size_t* puiSize);
    // The first uiCount bytes of the area hold new data.
    void Commit(std::size_t uiCount);

    // The next complete line, zero-terminated, without its line feed; valid until the next call of
    // any operation. False when no complete line is buffered; the bytes of an incomplete line are
    // kept for the next Commit.
    bool NextLine(const char** ppLine, std::size_t* puiLen);

    // Whether the line feed of a discarded line has been taken since the last call: the sender is
    // alive although no line came out.
    bool TakeDiscardedLineEnd();
    // How many lines have been found too long, and discarded, since the last call.
    unsigned long TakeDiscardedLines();
    std::size_t MaxLineLength() const { return m_uiMaxLineLength; }

private:
    bool ServeLine(std::size_t uiLineEnd, const char** ppLine, std::size_t* puiLen);
    void KeepIncompleteLine();

    const std::size_t m_uiMaxLineLength;
    std::vector<char> m_vBuffer;  // received bytes not yet served lie in [m_uiBegin, m_uiEnd)
    std::size_t m_uiBegin;
    std::size_t m_uiEnd;
    std::string m_strPartial;  // the start of a line that spans more than one receive
    bool m_bPartialServed;     // m_strPartial was handed out as the last line
    bool m_bDiscarding;        // the current line is over-long; skip to its line feed
    bool m_bDiscardedLineEnded;
    unsigned long m_ulDiscardedLines;
};

#endif
