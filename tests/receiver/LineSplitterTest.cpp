/*
 * Checks that CLineSplitter cuts a byte stream into the same lines however the bytes are spread
 * over receives. The helpers play the reader: they ask for the write area, copy bytes in, commit
 * the count and take lines until none is complete. SplitInChunks runs that cycle over data cut at
 * chosen positions, and its result is compared with literal lines or with ReferenceSplit, a simple
 * search for line feeds. The later tests cover the limits: lines longer than the buffer, lines of
 * exactly the maximum length, and longer ones, which are dropped and counted.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/LineSplitter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Takes lines until the splitter has no complete one left. Each is copied at once by pointer and
// length, so the result does not depend on the splitter's memory and zero bytes inside a line
// survive.
void Drain(CLineSplitter& splitter, Lines& vLines)
{
    const char* sLine = nullptr;
    std::size_t uiLen = 0;
    while (splitter.NextLine(&sLine, &uiLen)) {
        vLines.emplace_back(sLine, uiLen);
    }
}

// Feeds one chunk as a reader would: fill the write area, take every complete line, repeat.
void FeedChunk(CLineSplitter& splitter, const std::string& strChunk, Lines& vLines)
{
    std::size_t uiPos = 0;
    while (uiPos < strChunk.size()) {
        std::size_t uiRoom = 0;
        char* pArea = splitter.WriteArea(&uiRoom);
        // The splitter decides how much it takes at a time, so a chunk larger than the room goes
        // in over several rounds. The loop relies on there being room for at least one byte after
        // every drain; with none it would not advance.
        const std::size_t uiCount = std::min(uiRoom, strChunk.size() - uiPos);
        std::memcpy(pArea, strChunk.data() + uiPos, uiCount);
        splitter.Commit(uiCount);
        uiPos += uiCount;
        Drain(splitter, vLines);
    }
}

// The lines of strData cut at vCuts; *pulDiscarded, when given, receives how many were too long.
Lines SplitInChunks(const std::string& strData, const std::vector<std::size_t>& vCuts,
                    unsigned long* pulDiscarded = nullptr)
{
    CLineSplitter splitter;
    Lines vLines;
    std::size_t uiFrom = 0;
    // Cuts must ascend and stay within the data. Cuts 2 and 5 in 8 bytes give the chunks 0-1, 2-4
    // and 5-7; two equal cuts give an empty chunk, which feeds nothing.
    for (std::size_t uiCut : vCuts) {
        FeedChunk(splitter, strData.substr(uiFrom, uiCut - uiFrom), vLines);
        uiFrom = uiCut;
    }
    FeedChunk(splitter, strData.substr(uiFrom), vLines);
    if (pulDiscarded != nullptr) {
        *pulDiscarded = splitter.TakeDiscardedLines();
    }
    return vLines;
}

// The plain definition: every byte up to each line feed; an unterminated tail is no line.
Lines ReferenceSplit(const std::string& strData)
{
    Lines vLines;
    std::size_t uiFrom = 0;
    // For "a\nb" the feed is found at 1, "a" is stored and the search resumes at 2, where it finds
    // nothing, so "b" is left out. Two adjacent feeds give an empty line.
    for (std::size_t uiFeed = strData.find('\n'); uiFeed != std::string::npos; uiFeed = strData.find('\n', uiFrom)) {
        vLines.push_back(strData.substr(uiFrom, uiFeed - uiFrom));
        uiFrom = uiFeed + 1;
    }
    return vLines;
}

// Holds five lines: one ending in a carriage return, an empty one, "{}", a lone carriage return,
// and a zero byte followed by x. The zero byte is added as its own string because a literal
// converted to std::string would end at it.
const std::string kMixedInput = std::string("{\"PanelID\":\"3\"}\r\n\n{}\n\r\n") + std::string(1, '\0') +
                                "x\nlast line without feed";

}  // namespace

// One input with the lines it must yield. The name also becomes part of the test's name, so it has
// to be unique and free of spaces and punctuation.
struct FramingCase {
    const char* szName;
    std::string strInput;
    Lines vExpected;
};

// Names the case in test output (the default printer would dump the record's padding bytes).
void PrintTo(const FramingCase& c, std::ostream* pOut)
{
    *pOut << c.szName;
}

class LineSplitterFraming : public ::testing::TestWithParam<FramingCase> {};

TEST_P(LineSplitterFraming, YieldsEveryByteUpToEachLineFeed)
{
    EXPECT_EQ(SplitInChunks(GetParam().strInput, {}), GetParam().vExpected);
}

// The zero-byte case passes explicit lengths, 4 for the input and 3 for the line; without them
// both strings would stop after "a".
INSTANTIATE_TEST_SUITE_P(
    LineSplitter, LineSplitterFraming,
    ::testing::Values(FramingCase {"TwoLines", "a\nb\n", {"a", "b"}},
                      FramingCase {"EmptyLinesAreLines", "\n\n", {"", ""}},
                      FramingCase {"CarriageReturnStays", "{}\r\n", {"{}\r"}},
                      FramingCase {"OnlyCarriageReturns", "a\r\n\r\n", {"a\r", "\r"}},
                      FramingCase {"UnterminatedTailIsNoLine", "abc", {}},
                      FramingCase {"ZeroByteInsideLine", std::string("a\0b\n", 4), {std::string("a\0b", 3)}},
                      FramingCase {"TailAfterLastFeedWaits", "one\ntwo", {"one"}}),
    [](const ::testing::TestParamInfo<FramingCase>& info) { return std::string(info.param.szName); });

// Tries every ordered pair of cuts, so a line feed, a carriage return or the zero byte falls on
// either side of a chunk border and a line can span three chunks. Equal cuts and cuts at the ends
// cover the cases with fewer chunks.
TEST(LineSplitter, YieldsTheSameLinesAtEverySplitPoint)
{
    const Lines vExpected = ReferenceSplit(kMixedInput);
    for (std::size_t uiFirst = 0; uiFirst <= kMixedInput.size(); ++uiFirst) {
        for (std::size_t uiSecond = uiFirst; uiSecond <= kMixedInput.size(); ++uiSecond) {
            EXPECT_EQ(SplitInChunks(kMixedInput, {uiFirst, uiSecond}), vExpected)
                << "cuts at " << uiFirst << " and " << uiSecond;
        }
    }
}

TEST(LineSplitter, YieldsTheSameLinesFromOneByteChunks)
{
    std::vector<std::size_t> vCuts;
    // Stops before the size, as the last byte is fed by the final chunk after the last cut.
    for (std::size_t uiCut = 1; uiCut < kMixedInput.size(); ++uiCut) {
        vCuts.push_back(uiCut);
    }
    EXPECT_EQ(SplitInChunks(kMixedInput, vCuts), ReferenceSplit(kMixedInput));
}

TEST(LineSplitter, ServesEveryBufferedLineBeforeMoreBytesAreNeeded)
{
    CLineSplitter splitter;
    std::size_t uiRoom = 0;
    char* pArea = splitter.WriteArea(&uiRoom);
    const std::string strData = "one\ntwo\nthree\npart";
    // The bytes are copied in one piece, without FeedChunk's limit, so the room has to be
    // confirmed first.
    ASSERT_GE(uiRoom, strData.size());
    std::memcpy(pArea, strData.data(), strData.size());
    splitter.Commit(strData.size());

    Lines vLines;
    Drain(splitter, vLines);
    EXPECT_EQ(vLines, (Lines {"one", "two", "three"}));
    // The four bytes of "part" stayed in the splitter after the drain and must be joined with what
    // arrives next.
    FeedChunk(splitter, "ial\n", vLines);
    EXPECT_EQ(vLines.back(), "partial");
}

// The other tests go by the reported length and would not notice a missing terminator. Here the
// strings are built from the pointer alone, so they end only where the splitter put a zero.
TEST(LineSplitter, HandsOutZeroTerminatedLines)
{
    CLineSplitter splitter;
    Lines vLines;
    FeedChunk(splitter, "abc", vLines);
    std::size_t uiRoom = 0;
    char* pArea = splitter.WriteArea(&uiRoom);
    std::memcpy(pArea, "de\nfg\n", 6);
    splitter.Commit(6);
    const char* sLine = nullptr;
    std::size_t uiLen = 0;
    ASSERT_TRUE(splitter.NextLine(&sLine, &uiLen));
    EXPECT_EQ(std::string(sLine), "abcde");  // joined from two receives
    ASSERT_TRUE(splitter.NextLine(&sLine, &uiLen));
    EXPECT_EQ(std::string(sLine), "fg");  // served in place
}

TEST(LineSplitter, KeepsALineLongerThanItsBufferWhole)
{
    // The length must exceed the buffer several times yet stay within kMaxLineLength, or the line
    // would be discarded instead. The second cut lies just past one buffer's worth of data.
    const std::string strLong(5 * CLineSplitter::kBufferSize + 17, 'L');
    EXPECT_EQ(SplitInChunks(strLong + "\nnext\n", {1000, CLineSplitter::kBufferSize + 3}), (Lines{strLong, "next"}));
}

TEST(LineSplitter, KeepsALineOfExactlyTheBound)
{
    const std::string strLine(CLineSplitter::kMaxLineLength, 'B');
    // Starts at 1 so that the expected 0 can only come from the splitter's own count.
    unsigned long ulDiscarded = 1;
    const Lines vLines = SplitInChunks(strLine + "\n", {}, &ulDiscarded);
    EXPECT_EQ(ulDiscarded, 0u);
    ASSERT_EQ(vLines.size(), 1u);
    EXPECT_EQ(vLines[0].size(), CLineSplitter::kMaxLineLength);
}

TEST(LineSplitter, DiscardsEachOverLongLineUpToItsLineFeedAndCountsIt)
{
    const std::string strTooLong(CLineSplitter::kMaxLineLength + 1, 'X');
    // The second over-long line is twice the length of the first but has a single line feed, so it
    // counts once: two discarded lines in all, not three.
    const std::string strData = "before\n" + strTooLong + "\nbetween\n" + strTooLong + strTooLong + "\nafter\n";
    for (std::size_t uiChunk : {std::size_t(1000), CLineSplitter::kBufferSize, std::size_t(3 * 1024 * 1024)}) {
        std::vector<std::size_t> vCuts;
        for (std::size_t uiCut = uiChunk; uiCut < strData.size(); uiCut += uiChunk) {
            vCuts.push_back(uiCut);
        }
        unsigned long ulDiscarded = 0;
        const Lines vLines = SplitInChunks(strData, vCuts, &ulDiscarded);
        EXPECT_EQ(vLines, (Lines {"before", "between", "after"})) << "chunks of " << uiChunk;
        EXPECT_EQ(ulDiscarded, 2u) << "chunks of " << uiChunk;
    }
}

// The receiver counts every line feed as a sign of life, also one that ends a discarded line.
TEST(LineSplitter, TellsOnceWhenADiscardedLineHasEnded)
{
    const std::string strTooLong(CLineSplitter::kMaxLineLength + 1, 'X');
    for (std::size_t uiChunk : {std::size_t(1000), std::size_t(3 * 1024 * 1024)}) {
        CLineSplitter splitter;
        Lines vLines;
        for (std::size_t uiPos = 0; uiPos < strTooLong.size(); uiPos += uiChunk) {
            FeedChunk(splitter, strTooLong.substr(uiPos, uiChunk), vLines);
        }
        // The line is already too long but its line feed has not come, so no end may be told yet.
        EXPECT_FALSE(splitter.TakeDiscardedLineEnd()) << "chunks of " << uiChunk;
        FeedChunk(splitter, "\n", vLines);
        EXPECT_TRUE(splitter.TakeDiscardedLineEnd()) << "chunks of " << uiChunk;
        // Asking takes the notice away, so the same line end is not reported twice.
        EXPECT_FALSE(splitter.TakeDiscardedLineEnd()) << "chunks of " << uiChunk;
        // The feed that ends the discarded line must not yield an empty line of its own.
        EXPECT_TRUE(vLines.empty());
    }
}
