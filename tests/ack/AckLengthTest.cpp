// The length limit on the acknowledged stream: it is the event's, the text after the sequence, so
// what the plain wire delivers is delivered acknowledged too; and a line the plug-in does not take
// is never confirmed, neither by its own number nor by a later line's.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/RecordingHost.h"
#include "tests/support/TestPeer.h"
#include "tests/tools/ToolProcess.h"
#include "wire/LenelWire.h"

namespace {

const unsigned long long kChannel = 0xAC;

std::string Event(const std::string& strTag)
{
    return "{\"PanelID\":\"3\",\"DeviceID\":\"5\",\"Tag\":\"" + strTag + "\"}";
}

// An event of exactly uiLength bytes.
std::string EventOfLength(std::size_t uiLength)
{
    return Event(std::string(uiLength - Event("").size(), 'x'));
}

void StartAcknowledgedHost(CRecordingHost& host)
{
    host.KeepLines();
    ASSERT_TRUE(host.AddChannel(kChannel, 3, 5));
    ASSERT_TRUE(host.SetSourceSetting("UID_AC_LENEL_DELIVERY", "acknowledged"));
    ASSERT_TRUE(host.Start());
}

std::string Numbered(unsigned long long ullSeq, const std::string& strEvent)
{
    return std::to_string(ullSeq) + " " + strEvent + "\n";
}

}  // namespace

TEST(AckLength, AnEventPlainDeliveryTakesIsDeliveredAndNoLineAfterARefusedOneIsConfirmed)
{
    const std::size_t kMax = LenelWire::kMaxLineLength;
    const struct {
        const char* sName;
        std::size_t uiEventLength;
        bool bDelivered;
        const char* sSaid;
    } vCases[] = {
        {"an event of the longest length plain delivery takes", kMax, true, nullptr},
        {"an event one byte longer", kMax + 1, false, "event longer than 1048576 bytes; connection closed"},
        {"a line longer than the longest event and sequence", kMax + LenelWire::kMaxSequencePrefixLength, false,
         "a line longer than the event limit; connection closed, nothing after it confirmed"},
    };
    for (const auto& c : vCases) {
        SCOPED_TRACE(c.sName);
        CRecordingHost host;
        StartAcknowledgedHost(host);
        testing::internal::CaptureStderr();
        const std::string strLong = EventOfLength(c.uiEventLength);
        {
            CTestPeer peer;
            ASSERT_TRUE(peer.Connect(host.Port()));
            // Refused, the rest may meet a closed connection.
            peer.Send("STREAM door-1 i1\n" + Numbered(1, Event("a")) + Numbered(2, strLong) + Numbered(3, Event("c")) +
                      "{}\n");
            std::vector<std::string> vAnswers;
            for (std::string strAnswer; peer.ReadLine(strAnswer);) {
                vAnswers.push_back(strAnswer);
                if (strAnswer == "ACK 3") {
                    break;
                }
            }
            for (const std::string& strAnswer : vAnswers) {
                EXPECT_TRUE(c.bDelivered || (strAnswer != "ACK 2" && strAnswer != "ACK 3")) << strAnswer;
            }
            EXPECT_TRUE(!c.bDelivered || (!vAnswers.empty() && vAnswers.back() == "ACK 3"));
        }
        // What the stream holds as delivered, told to the next connection.
        CTestPeer again;
        ASSERT_TRUE(again.Connect(host.Port()));
        ASSERT_TRUE(again.Send("STREAM door-1 i1\n"));
        std::string strAnswer;
        ASSERT_TRUE(again.ReadLine(strAnswer));
        EXPECT_EQ(strAnswer, c.bDelivered ? "ACK 3" : "ACK 1");
        again.Close();
        ASSERT_TRUE(host.WaitForEvents(3600, static_cast<uint32_t>(host.EventCount(3601) - 1)));
        const std::string strErr = testing::internal::GetCapturedStderr();
        const std::vector<std::string> vLines = host.Lines(kChannel);
        const std::vector<std::string> vExpected = c.bDelivered
                                                       ? std::vector<std::string>{Event("a"), strLong, Event("c")}
                                                       : std::vector<std::string>{Event("a")};
        EXPECT_TRUE(vLines == vExpected) << vLines.size() << " line(s) delivered";
        if (c.sSaid != nullptr) {
            EXPECT_NE(strErr.find(c.sSaid), std::string::npos) << strErr.substr(0, 4096);
        }
    }
}

// aclpeer sends the longest event the plain wire takes, and stops at a longer one: it says which
// line and how long, sends the lines before it and never reports success over it.
TEST(AckLength, AclpeerSendsTheLongestEventAndStopsAtALongerOneSayingWhich)
{
    const std::size_t kMax = LenelWire::kMaxLineLength;
    const struct {
        const char* sName;
        std::size_t uiEventLength;
        int iStatus;
        std::size_t uiDelivered;
        const char* sSaid;
    } vCases[] = {
        {"the longest event", kMax, 0, 3, "0 line(s) unconfirmed"},
        {"one byte longer", kMax + 1, 2, 1, "line 2 of this run's input is 1048577 bytes, more than the 1048576"},
    };
    for (const auto& c : vCases) {
        SCOPED_TRACE(c.sName);
        CRecordingHost host;
        StartAcknowledgedHost(host);
        CScratchDir dir;
        const std::string strFile =
            dir.Write("events.txt", Event("a") + "\n" + EventOfLength(c.uiEventLength) + "\n" + Event("c") + "\n");
        CToolProcess sender(ACLPEER_PATH, {"--port", std::to_string(host.Port()), "--ack", "--spool",
                                           dir.GetPath() + "/spool", "--file", strFile, "--rate", "0"});
        EXPECT_EQ(sender.Wait(std::chrono::seconds(60)), c.iStatus) << sender.ReadStderr();
        EXPECT_NE(sender.ReadStderr().find(c.sSaid), std::string::npos) << sender.ReadStderr();
        EXPECT_TRUE(host.WaitForDeliveries(kChannel, c.uiDelivered));
        EXPECT_EQ(host.Lines(kChannel).size(), c.uiDelivered);
    }
}
