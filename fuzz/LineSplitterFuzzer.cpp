// CLineSplitter fed arbitrary bytes in arbitrary pieces must serve exactly the lines of a plain
// split at each line feed, in order, without the lines over its bound, and never a longer one.
//
// The input first chooses the splitter's bound, from one byte to three receive buffers: the code
// is the same for the wire's 1 MiB, and a small bound makes lines beyond it cost little, so each
// run explores instead of copying megabytes. Then it is a script of steps. Each step takes one
// control byte: its low bit chooses a piece of literal bytes from the input, or a run of one byte
// repeated, up to one and a half times the bound; the piece is then written in receives of a size
// the input also chooses, the way the receiver writes them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/LineSplitter.h"
#include "fuzz/FuzzCheck.h"

namespace {

const std::size_t kMaxBound = 3 * CLineSplitter::kBufferSize;
// Pieces up to this long may go in receives of a byte or a few; longer ones in receives of at
// least kLongReceive, or one input would take a hundredth of a second.
const std::size_t kMaxShortRun = 512;
const std::size_t kLongReceive = 4096;

// The plain split: bytes up to each line feed make a line; lines over the bound are dropped.
class ReferenceSplit {
public:
    explicit ReferenceSplit(std::size_t uiMaxLineLength) : m_uiMaxLineLength(uiMaxLineLength) {}

    void Feed(const std::string& strBytes)
    {
        std::size_t uiPos = 0;
        for (;;) {
            const std::size_t uiFeed = strBytes.find('\n', uiPos);
            if (uiFeed == std::string::npos) {
                m_strCurrent.append(strBytes, uiPos, std::string::npos);
                return;
            }
            m_strCurrent.append(strBytes, uiPos, uiFeed - uiPos);
            if (m_strCurrent.size() <= m_uiMaxLineLength) {
                m_dqLines.push_back(m_strCurrent);
            }
            m_strCurrent.clear();
            uiPos = uiFeed + 1;
        }
    }

    // The next expected line; false when none is complete.
    bool Next(std::string& strLine)
    {
        if (m_dqLines.empty()) {
            return false;
        }
        strLine.swap(m_dqLines.front());
        m_dqLines.pop_front();
        return true;
    }

private:
    const std::size_t m_uiMaxLineLength;
    std::string m_strCurrent;
    std::deque<std::string> m_dqLines;
};

void ServeAll(CLineSplitter& splitter, ReferenceSplit& reference)
{
    const char* sLine = nullptr;
    std::size_t uiLen = 0;
    while (splitter.NextLine(&sLine, &uiLen)) {
        FUZZ_CHECK(uiLen <= splitter.MaxLineLength());
        FUZZ_CHECK(sLine[uiLen] == '\0');
        std::string strExpected;
        FUZZ_CHECK(reference.Next(strExpected));
        FUZZ_CHECK(strExpected.size() == uiLen && std::memcmp(strExpected.data(), sLine, uiLen) == 0);
    }
    std::string strMissing;
    FUZZ_CHECK(!reference.Next(strMissing));
}

std::string NextPiece(FuzzedDataProvider& input, std::size_t uiMaxLineLength)
{
    const uint8_t uiControl = input.ConsumeIntegral<uint8_t>();
    if ((uiControl & 1) == 0) {
        return input.ConsumeBytesAsString(input.ConsumeIntegralInRange<std::size_t>(0, 512));
    }
    // Long runs only when asked for twice over, and never of line feeds: each of their empty
    // lines is served one by one.
    const bool bFeeds = (uiControl & 0x80) != 0;
    const bool bLong = (uiControl & 2) != 0 && !bFeeds;
    const std::size_t uiLength =
        input.ConsumeIntegralInRange<std::size_t>(0, bLong ? 3 * uiMaxLineLength / 2 + 1 : kMaxShortRun);
    return std::string(uiLength, bFeeds ? '\n' : static_cast<char>(uiControl >> 2));
}

// Writes the piece in receives of at most uiReceive bytes, serving lines after each, as the
// receiver does.
void WritePiece(CLineSplitter& splitter, ReferenceSplit& reference, const std::string& strPiece, std::size_t uiReceive)
{
    if (strPiece.size() > kMaxShortRun && uiReceive < kLongReceive) {
        uiReceive = kLongReceive;
    }
    std::size_t uiPos = 0;
    while (uiPos < strPiece.size()) {
        std::size_t uiRoom = 0;
        char* pArea = splitter.WriteArea(&uiRoom);
        FUZZ_CHECK(uiRoom >= 1);
        std::size_t uiCount = strPiece.size() - uiPos;
        uiCount = uiCount < uiRoom ? uiCount : uiRoom;
        uiCount = uiCount < uiReceive ? uiCount : uiReceive;
        std::memcpy(pArea, strPiece.data() + uiPos, uiCount);
        splitter.Commit(uiCount);
        reference.Feed(strPiece.substr(uiPos, uiCount));
        uiPos += uiCount;
        ServeAll(splitter, reference);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t uiSize)
{
    FuzzedDataProvider input(pData, uiSize);
    const std::size_t uiMaxLineLength = input.ConsumeIntegralInRange<std::size_t>(1, kMaxBound);
    CLineSplitter splitter(uiMaxLineLength);
    ReferenceSplit reference(uiMaxLineLength);
    std::size_t uiTotal = 0;
    while (input.remaining_bytes() > 0 && uiTotal < 4 * uiMaxLineLength + kMaxShortRun) {
        const std::size_t uiReceive =
            input.ConsumeBool() ? input.ConsumeIntegralInRange<std::size_t>(1, 16)
                                : input.ConsumeIntegralInRange<std::size_t>(1, 2 * CLineSplitter::kBufferSize);
        const std::string strPiece = NextPiece(input, uiMaxLineLength);
        WritePiece(splitter, reference, strPiece, uiReceive);
        uiTotal += strPiece.size();
    }
    return 0;
}
