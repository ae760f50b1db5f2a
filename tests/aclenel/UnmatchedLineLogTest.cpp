// The lines about event lines that matched no channel: one a minute per reason, on a clock the
// test moves, and the hint that shows why an identifier was not read.
#include <gtest/gtest.h>

#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/UnmatchedLineLog.h"

namespace {

class UnmatchedLineLog : public testing::Test {
protected:
    // The lambda captures this and reads the member at each call, so moving m_llNowMS moves the
    // log's clock without any waiting.
    UnmatchedLineLog() : m_log([this]() { return m_llNowMS; }) {}

    // Declared before m_log, so it already holds 5000 when the log is built around a clock that
    // reads it.
    int64_t m_llNowMS = 5000;
    CUnmatchedLineLog m_log;
};

const char kPrefix[] = "[MetadataModelACLenel] ";
// Both identifiers are read from this text, so no hint follows. Tests pass other numbers along
// with it, and the said line shows the numbers passed.
const char kReadLine[] = R"({"PanelID":"3","DeviceID":"7"})";

}  // namespace

TEST_F(UnmatchedLineLog, SaysTheFirstLineAtOnceThenHowManyOnceAMinute)
{
    EXPECT_EQ(m_log.Note(kReadLine, 3, 7, true, true),
              std::string(kPrefix) + "1 line matched no channel; the last read as panel 3, device 7");
    for (int i = 0; i < 5; ++i) {
        m_llNowMS += 10000;
        EXPECT_EQ(m_log.Note(kReadLine, 4, 8, true, true), "") << i;
    }
    // One millisecond short of a full window after the line said at 5000, so this one is still
    // only counted.
    m_llNowMS = 5000 + CUnmatchedLineLog::kWindowMS - 1;
    EXPECT_EQ(m_log.Note(kReadLine, 4, 8, true, true), "");
    m_llNowMS += 1;
    // Seven is the five from the loop, the one a millisecond early and this one. The line said at
    // 5000 is not counted again.
    EXPECT_EQ(m_log.Note(kReadLine, 5, 9, true, true),
              std::string(kPrefix) + "7 lines matched no channel in the last 60 s; the last read as panel 5, device 9");
    // Saying the count opens a new window, so the next line at the same moment is held back.
    EXPECT_EQ(m_log.Note(kReadLine, 5, 9, true, true), "");
}

// The two read flags pick the reason. The clock stands still, so the first four calls speak only
// because each reason keeps its own window, and the second four are silent.
TEST_F(UnmatchedLineLog, EachReasonHasAMinuteOfItsOwn)
{
    const char szNoPanel[] = R"({"DeviceID":"7"})";
    const char szNoDevice[] = R"({"PanelID":"3"})";
    const char szNeither[] = R"({"Event":"door"})";
    EXPECT_NE(m_log.Note(kReadLine, 3, 7, true, true), "");
    EXPECT_NE(m_log.Note(szNoPanel, 0, 7, false, true), "");
    EXPECT_NE(m_log.Note(szNoDevice, 3, 0, true, false), "");
    EXPECT_NE(m_log.Note(szNeither, 0, 0, false, false), "");
    EXPECT_EQ(m_log.Note(kReadLine, 3, 7, true, true), "");
    EXPECT_EQ(m_log.Note(szNoPanel, 0, 7, false, true), "");
    EXPECT_EQ(m_log.Note(szNoDevice, 3, 0, true, false), "");
    EXPECT_EQ(m_log.Note(szNeither, 0, 0, false, false), "");
}

namespace {

struct HintCase {
    const char* szName;
    std::string strLine;
    bool bPanelRead;
    bool bDeviceRead;
    const char* szHint;  // what the said line ends with, after the identifiers
};

// The excerpt starts right after the key's closing quote and shows at most 12 bytes: [:
// "3","Devic] is cut there and gets "...", while a shorter rest is marked as the line's end. Keys
// match with their quotes and in exact case, so "SubPanelID" and "deviceid" count as missing. The
// tab and escape bytes need an ordinary literal, since a raw one would keep the backslashes.
const HintCase kHintCases[] = {
    {"BlankAfterColon", R"({"PanelID": "3","DeviceID":"5"})", false, true,
     R"(; "PanelID" is followed by [: "3","Devic]..., where only :"value" is read)"},
    {"BareNumber", R"({"DeviceID":"5","PanelID":3})", false, true,
     R"(; "PanelID" is followed by [:3}] (the line ends), where only :"value" is read)"},
    {"NoClosingQuote", R"({"DeviceID":"5","PanelID":"3)", false, true,
     R"(; "PanelID" is followed by [:"3] (the line ends), where only :"value" is read)"},
    {"ControlBytesShownAsHex", "{\"DeviceID\":\"5\",\"PanelID\":\t\"3\x1b\"}", false, true,
     R"(; "PanelID" is followed by [:\x09"3\x1B"}] (the line ends), where only :"value" is read)"},
    {"MissingKey", R"({"DeviceID":"5"})", false, true, R"(; it has no "PanelID" key)"},
    {"KeyOnlyInsideALongerKey", R"({"SubPanelID":"3","DeviceID":"5"})", false, true, R"(; it has no "PanelID" key)"},
    {"BothKeysUnread", R"({"PanelID" :"3","DeviceID":5})", false, false,
     R"(; "PanelID" is followed by [ :"3","Devic]..., where only :"value" is read; "DeviceID" is followed by [:5}] (the line ends), where only :"value" is read)"},
    {"DeviceKeyUnread", R"({"PanelID":"3","deviceid":"5"})", true, false, R"(; it has no "DeviceID" key)"},
};

}  // namespace

TEST_F(UnmatchedLineLog, NamesTheKeyNotReadAndWhatFollowsIt)
{
    for (const HintCase& c : kHintCases) {
        // A new log for each case: most share the reason "panel not read", and on a clock that
        // never moves one log would hold back all but the first of them.
        CUnmatchedLineLog log([this]() { return m_llNowMS; });
        const int iPanelID = c.bPanelRead ? 3 : 0;
        const int iDeviceID = c.bDeviceRead ? 5 : 0;
        const std::string strExpected = std::string(kPrefix) + "1 line matched no channel; the last read as panel " +
                                        std::to_string(iPanelID) + ", device " + std::to_string(iDeviceID) + c.szHint;
        EXPECT_EQ(log.Note(c.strLine.c_str(), iPanelID, iDeviceID, c.bPanelRead, c.bDeviceRead), strExpected)
            << c.szName;
    }
}

TEST_F(UnmatchedLineLog, FlushSaysEveryCountHeldBackAndThenNothing)
{
    EXPECT_EQ(m_log.Flush(), "");
    EXPECT_NE(m_log.Note(kReadLine, 9, 9, true, true), "");
    for (int i = 0; i < 9; ++i) {
        m_llNowMS += 1000;
        EXPECT_EQ(m_log.Note(kReadLine, 9, 9, true, true), "");
    }
    // Another reason, said at once with nothing held back after it, so it adds no line to the
    // flush.
    EXPECT_NE(m_log.Note(R"({"Event":"door"})", 0, 0, false, false), "");
    // The nine held lines end at 14000, 9 s after the one said at 5000. Unlike the text from Note,
    // flushed text ends with a newline.
    EXPECT_EQ(m_log.Flush(), std::string(kPrefix) +
                                 "9 lines matched no channel in the last 9 s; the last read as panel 9, device 9\n");
    EXPECT_EQ(m_log.Flush(), "");
}
