// The reading of an acknowledged stream's lines: a table of streams, each a list of lines and
// what becomes of each, against a table that may already know sender "10.0.0.1"'s stream "s1"
// under incarnation "i1".
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MetadataModel3rdParty/MetadataModelACLenel/AckConfirmer.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/AckLineReader.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/AckStreamTable.h"
#include "tests/support/ManualAckAlarm.h"

namespace {

// One line handed to the reader and the answer expected for it. The steps of a case run in order
// on the same reader, so what a line counts as depends on the lines before it: "10 c" is a fault
// only because "10 a" was already delivered on that connection.
struct T_STEP {
    std::string strLine;
    // Also decides whether a fault text is expected: eAckFault and eAckRefused must come with one,
    // the other kinds without.
    E_ACK_LINE eKind;
    std::string strDelivered;  // eAckEvent: the text the host receives
};

// One connection from its first line to its last. Each case gets a table, confirmer and reader of
// its own, so cases can be added or reordered freely.
struct T_CASE {
    const char* sName;
    // The entry is opened even when this is 0, so a case with 0 starts from a stream that is known
    // but has delivered nothing.
    uint64_t ullKnownHighest;  // what the table holds for stream "s1" before the connection
    std::vector<T_STEP> vSteps;
    // All confirmations in the order written, joined together. The first answers the STREAM line
    // with the highest sequence already held; a later one covers every event up to its number, so
    // three events can end in a single "ACK 3".
    std::string strConfirmed;  // what the confirmer writes once everything is flushed
    uint64_t ullHighestAfter;  // what the table holds for "s1" under "i1" afterwards
    const char* sSender;       // whose connection it is
};

const char kKnownSender[] = "10.0.0.1";

// Must stay above kCases, which builds a string from it: both are initialised at run time, in the
// order they are defined.
const std::string kLong(200, 'x');

// The cases pin down two boundaries. At or below the highest known when the connection began, a
// line is a replay (6 and 7 against 7); not rising above a line of the same connection, it is a
// fault (9 after 10). A jump may be 2^32 at most: from 7, 4294967303 is delivered and 4294967304
// refused. That limit does not hold while the highest is 0, so 18446744073709551615 is delivered
// as a first event but refused after 5.
const T_CASE kCases[] = {
    {"a new stream is answered 0 and delivers every numbered line unchanged",
     0,
     {{"STREAM s1 i1", eAckNamed, ""},
      {"1 {\"PanelID\":\"3\"}", eAckEvent, "{\"PanelID\":\"3\"}"},
      {"2 ", eAckEvent, ""},
      {"3  two blanks\r", eAckEvent, " two blanks\r"}},
     "ACK 0\nACK 3\n",
     3,
     kKnownSender},
    {"gaps are allowed: a sequence only has to rise",
     0,
     {{"STREAM s1 i1", eAckNamed, ""}, {"5 a", eAckEvent, "a"}, {"900 b", eAckEvent, "b"}},
     "ACK 0\nACK 900\n",
     900,
     kKnownSender},
    {"sequences read whole across the ninth and tenth digit and past 32 bits",
     0,
     {{"STREAM s1 i1", eAckNamed, ""},
      {"999999999 a", eAckEvent, "a"},
      {"1000000000 b", eAckEvent, "b"},
      {"4294967296 c", eAckEvent, "c"},
      {"4294967297 d", eAckEvent, "d"},
      {"8000000000 e", eAckEvent, "e"}},
     "ACK 0\nACK 8000000000\n",
     8000000000u,
     kKnownSender},
    {"sequences read four digits at a time: each length, and a non-digit next to the digits anywhere in a word",
     0,
     {{"STREAM s1 i1", eAckNamed, ""},
      {"123 a", eAckEvent, "a"},
      {"1234 b", eAckEvent, "b"},
      {"12345 c", eAckEvent, "c"},
      {"1234567 d", eAckEvent, "d"},
      {"12345678 e", eAckEvent, "e"},
      {"123456789 f", eAckEvent, "f"},
      {"1234567890 g", eAckEvent, "g"},
      {"/234567891 x", eAckFault, ""},
      {"12:4567891 x", eAckFault, ""},
      {"1234567/91 x", eAckFault, ""},
      {"12345:7891 x", eAckFault, ""},
      {"12345678:1 x", eAckFault, ""},
      {"1234567891 h", eAckEvent, "h"}},
     "ACK 0\nACK 1234567891\n",
     1234567891u,
     kKnownSender},
    {"a replay at or below the highest delivered is skipped, the rest delivered",
     7,
     {{"STREAM s1 i1", eAckNamed, ""},
      {"6 old", eAckReplay, ""},
      {"7 old", eAckReplay, ""},
      {"8 new", eAckEvent, "new"}},
     "ACK 7\nACK 8\n",
     8,
     kKnownSender},
    {"a sequence that goes backwards on the connection is a fault; the stream goes on",
     0,
     {{"STREAM s1 i1", eAckNamed, ""},
      {"10 a", eAckEvent, "a"},
      {"9 b", eAckFault, ""},
      {"10 c", eAckFault, ""},
      {"11 d", eAckEvent, "d"}},
     "ACK 0\nACK 11\n",
     11,
     kKnownSender},
    {"lines without a usable sequence are faults",
     0,
     {{"STREAM s1 i1", eAckNamed, ""},
      {"{\"PanelID\":\"3\"}", eAckFault, ""},
      {"12", eAckFault, ""},
      {"0 zero", eAckFault, ""},
      {"-1 negative", eAckFault, ""},
      {"18446744073709551616 beyond 64 bits", eAckFault, ""},
      {"1\tTab", eAckFault, ""},
      {"18446744073709551615 last", eAckEvent, "last"}},
     "ACK 0\nACK 18446744073709551615\n",
     18446744073709551615u,
     kKnownSender},
    {"a keep-alive is answered with the latest confirmation, and before the first line with nothing",
     4,
     {{"{}", eAckKeepAlive, ""}, {"STREAM s1 i1", eAckNamed, ""}, {"{}", eAckKeepAlive, ""}},
     "ACK 4\nACK 4\n",
     4,
     kKnownSender},
    {"a first line that names no stream ends the connection",
     0,
     {{"{\"PanelID\":\"3\"}", eAckRefused, ""}},
     "",
     0,
     kKnownSender},
    {"an over-long first line ends the connection", 0, {{"STREAM " + kLong, eAckRefused, ""}}, "", 0, kKnownSender},
    {"a stream name with a character outside the rule ends the connection",
     0,
     {{"STREAM a/b i1", eAckRefused, ""}},
     "",
     0,
     kKnownSender},
    {"an empty stream name ends the connection", 0, {{"STREAM  i1", eAckRefused, ""}}, "", 0, kKnownSender},
    {"a first line without an incarnation ends the connection",
     0,
     {{"STREAM s1", eAckRefused, ""}},
     "",
     0,
     kKnownSender},
    {"an incarnation outside the rule ends the connection",
     0,
     {{"STREAM s1 i-1", eAckRefused, ""}},
     "",
     0,
     kKnownSender},
    {"an incarnation longer than 32 ends the connection",
     0,
     {{"STREAM s1 " + std::string(33, 'i'), eAckRefused, ""}},
     "",
     0,
     kKnownSender},
    {"a known name under a new incarnation starts afresh: nothing is taken for a replay",
     7,
     {{"STREAM s1 i2", eAckNamedAfresh, ""}, {"1 new", eAckEvent, "new"}, {"7 new", eAckEvent, "new"}},
     "ACK 0\nACK 7\n",
     0,
     kKnownSender},
    {"another sender's stream of the same name is its own",
     7,
     {{"STREAM s1 i1", eAckNamed, ""}, {"1 theirs", eAckEvent, "theirs"}},
     "ACK 0\nACK 1\n",
     7,
     "10.0.0.2"},
    {"a line 2^32 above the highest is delivered",
     7,
     {{"STREAM s1 i1", eAckNamed, ""}, {"4294967303 far", eAckEvent, "far"}},
     "ACK 7\nACK 4294967303\n",
     4294967303u,
     kKnownSender},
    {"a line more than 2^32 above the highest ends the connection and moves nothing",
     7,
     {{"STREAM s1 i1", eAckNamed, ""}, {"4294967304 too far", eAckRefused, ""}},
     "ACK 7\n",
     7,
     kKnownSender},
    {"the last sequence is refused once the stream has delivered",
     0,
     {{"STREAM s1 i1", eAckNamed, ""}, {"5 a", eAckEvent, "a"}, {"18446744073709551615 last", eAckRefused, ""}},
     "ACK 0\nACK 5\n",
     5,
     kKnownSender},
};

}  // namespace

TEST(AckLineReader, StreamsOfTheTable)
{
    for (const T_CASE& c : kCases) {
        SCOPED_TRACE(c.sName);
        CAckStreamTable table;
        E_ACK_OPEN eOpen = eAckOpenNew;
        // Seeds the table before the reader exists, as an earlier connection would have left it.
        // The value is set through what Open returns, and eOpen is not looked at.
        table.Open(kKnownSender, "s1", "i1", &eOpen).ullHighest = c.ullKnownHighest;
        CManualAckAlarm alarm;
        CAckConfirmer confirmer(alarm);
        std::string strWire;
        // Takes the place of the connection: it accepts every write whole, so partial writes and a
        // lost peer are not covered here.
        const CAckConfirmer::FnWrite fnWrite = [&strWire](const char* pData, std::size_t uiLen,
                                                          std::size_t* puiWritten) {
            strWire.append(pData, uiLen);
            *puiWritten = uiLen;
            return ePeerWritten;
        };
        CAckLineReader reader(table, confirmer, c.sSender);
        for (const T_STEP& step : c.vSteps) {
            SCOPED_TRACE(step.strLine);
            const T_ACK_LINE line = reader.Read(step.strLine.data(), step.strLine.size());
            // Stops the whole test, not just the case, since the steps after a misread line would
            // be judged against the wrong state.
            ASSERT_EQ(line.eKind, step.eKind);
            EXPECT_EQ(line.sFault != nullptr, step.eKind == eAckFault || step.eKind == eAckRefused);
            if (line.eKind == eAckEvent) {
                // Built from pointer and length, so an empty text ("2 ") and a kept blank and
                // carriage return ("3  two blanks\r") are compared exactly.
                EXPECT_EQ(std::string(line.sText, line.uiLen), step.strDelivered);
                // Reported for events only and before the next line is read, the way a host that
                // takes each event at once would do it.
                reader.Delivered();
            }
            confirmer.FlushIfDue(fnWrite);
        }
        // Lets the longest delay pass, so that a confirmation still held back for the last events
        // is in strWire before the comparison.
        alarm.Advance(CAckConfirmer::kMaxDelayMS);
        confirmer.Flush(fnWrite);
        EXPECT_EQ(strWire, c.strConfirmed);
        // Comes last because Open can itself change the table, as it does when the incarnation
        // differs.
        EXPECT_EQ(table.Open(kKnownSender, "s1", "i1", &eOpen).ullHighest, c.ullHighestAfter);
    }
}
