// The reading of an acknowledged stream's lines: a table of streams, each a list of lines and
// what becomes of each, against a table that may already know the stream.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MetadataModel3rdParty/MetadataModelACLenel/AckConfirmer.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/AckLineReader.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/AckStreamTable.h"

namespace {

// Plays each row of a table through a fresh stream table, confirmer and line reader, and checks
// what every line becomes as well as the exact bytes written back. The stream table is seeded
// before the reader sees a line, and Delivered follows each event line before the next Flush. Time
// is a local variable that moves once, after the last line, so the confirmations do not depend on
// how fast the test runs.
struct T_STEP {
    std::string strLine;
    E_ACK_LINE eKind;
    std::string strDelivered;  // eAckEvent: the text the host receives
};

struct T_CASE {
    const char* sName;
    // 0 is also what the table gives for a stream it has never seen, so those rows cover the new
    // stream.
    uint64_t ullKnownHighest;  // what the table holds for stream "s1" before the connection
    std::vector<T_STEP> vSteps;
    // All writes of the row joined, so it fixes the number of confirmations and their order:
    // events 5 and 900 share one "ACK 900", with no "ACK 5" before it.
    std::string strConfirmed;  // what the confirmer writes once everything is flushed
};

const std::string kLong(200, 'x');

// Two rules look alike here. A number at or below what the table held is a replay: with 7 known, 6
// and 7 are skipped and 8 is delivered. A number that does not rise above the previous one on the
// same connection is a fault: after 10, both 9 and a second 10 fail, and 11 goes on.
const T_CASE kCases[] = {
    {"a new stream is answered 0 and delivers every numbered line unchanged",
     0,
     {{"STREAM s1", eAckNamed, ""},
      {"1 {\"PanelID\":\"3\"}", eAckEvent, "{\"PanelID\":\"3\"}"},
      {"2 ", eAckEvent, ""},
      {"3  two blanks\r", eAckEvent, " two blanks\r"}},
     "ACK 0\nACK 3\n"},
    {"gaps are allowed: a sequence only has to rise",
     0,
     {{"STREAM s1", eAckNamed, ""}, {"5 a", eAckEvent, "a"}, {"900 b", eAckEvent, "b"}},
     "ACK 0\nACK 900\n"},
    {"a replay at or below the highest delivered is skipped, the rest delivered",
     7,
     {{"STREAM s1", eAckNamed, ""},
      {"6 old", eAckReplay, ""},
      {"7 old", eAckReplay, ""},
      {"8 new", eAckEvent, "new"}},
     "ACK 7\nACK 8\n"},
    {"a sequence that goes backwards on the connection is a fault; the stream goes on",
     0,
     {{"STREAM s1", eAckNamed, ""},
      {"10 a", eAckEvent, "a"},
      {"9 b", eAckFault, ""},
      {"10 c", eAckFault, ""},
      {"11 d", eAckEvent, "d"}},
     "ACK 0\nACK 11\n"},
    {"lines without a usable sequence are faults",
     0,
     {{"STREAM s1", eAckNamed, ""},
      {"{\"PanelID\":\"3\"}", eAckFault, ""},
      {"12", eAckFault, ""},
      {"0 zero", eAckFault, ""},
      {"-1 negative", eAckFault, ""},
      {"18446744073709551616 beyond 64 bits", eAckFault, ""},
      {"1\tTab", eAckFault, ""},
      {"18446744073709551615 last", eAckEvent, "last"}},
     "ACK 0\nACK 18446744073709551615\n"},
    {"a keep-alive is answered with the latest confirmation, and before the first line with nothing",
     4,
     {{"{}", eAckKeepAlive, ""}, {"STREAM s1", eAckNamed, ""}, {"{}", eAckKeepAlive, ""}},
     "ACK 4\nACK 4\n"},
    {"a first line that names no stream ends the connection",
     0,
     {{"{\"PanelID\":\"3\"}", eAckRefused, ""}},
     ""},
    {"an over-long first line ends the connection", 0, {{"STREAM " + kLong, eAckRefused, ""}}, ""},
    {"a stream name with a blank ends the connection", 0, {{"STREAM a b", eAckRefused, ""}}, ""},
    {"an empty stream name ends the connection", 0, {{"STREAM ", eAckRefused, ""}}, ""},
};

}  // namespace

TEST(AckLineReader, StreamsOfTheTable)
{
    for (const T_CASE& c : kCases) {
        SCOPED_TRACE(c.sName);
        CAckStreamTable table;
        // Open returns a reference into the table, so this assignment is what the reader finds
        // when the STREAM line opens "s1".
        table.Open("s1") = c.ullKnownHighest;
        int64_t llNowMS = 0;
        CAckConfirmer confirmer([&llNowMS]() { return llNowMS; });
        std::string strWire;
        const CAckConfirmer::FnWrite fnWrite = [&strWire](const char* pData, std::size_t uiLen,
                                                          std::size_t* puiWritten) {
            strWire.append(pData, uiLen);
            *puiWritten = uiLen;
            return eAckWritten;
        };
        CAckLineReader reader(table, confirmer);
        for (const T_STEP& step : c.vSteps) {
            SCOPED_TRACE(step.strLine);
            const T_ACK_LINE line = reader.Read(step.strLine.data(), step.strLine.size());
            ASSERT_EQ(line.eKind, step.eKind);
            // A reason is set for exactly the two failing kinds; a replay or a keep-alive carries
            // none.
            EXPECT_EQ(line.sFault != nullptr, step.eKind == eAckFault || step.eKind == eAckRefused);
            if (line.eKind == eAckEvent) {
                // Only the first blank after the number separates, so "3  two blanks\r" keeps its
                // second blank and its carriage return.
                EXPECT_EQ(std::string(line.sText, line.uiLen), step.strDelivered);
                reader.Delivered();
            }
            confirmer.Flush(fnWrite);
        }
        // Makes the waiting confirmation due. At time 0 the flushes in the loop hold it back, and
        // a row such as 5 and 900 would end at "ACK 0".
        llNowMS += CAckConfirmer::kMaxDelayMS;
        confirmer.Flush(fnWrite);
        EXPECT_EQ(strWire, c.strConfirmed);
    }
}
