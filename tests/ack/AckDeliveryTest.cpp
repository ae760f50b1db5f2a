// Acknowledged delivery through the built plug-in: a table of streams played by a peer that
// reads the plug-in's answers, then the cases a table cannot hold (a full stream table, a sender
// that never reads, a restart of the host, TLS), and the plain wire left as it was.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/RecordingHost.h"
#include "tests/support/Shared.h"
#include "tests/support/TestPeer.h"

namespace {

const unsigned long long kChannel = 0xAC;

std::string Event(const std::string& strTag)
{
    return "{\"PanelID\":\"3\",\"DeviceID\":\"5\",\"Tag\":\"" + strTag + "\"}";
}

// "<sequence> <event>" with a line feed.
std::string Numbered(unsigned long long ullSeq, const std::string& strTag)
{
    return std::to_string(ullSeq) + " " + Event(strTag) + "\n";
}

enum E_DO {
    eConnect,  // a new connection (the previous one closed first)
    eSend,     // strText as it is
    eAnswer,   // the next line from the plug-in is strText
    eRefused,  // the plug-in ends the connection
};

struct T_STEP {
    E_DO eDo;
    std::string strText;
};

struct T_CASE {
    const char* sName;
    std::vector<T_STEP> vSteps;
    std::vector<std::string> vDelivered;  // the tags the channel receives, in order
    std::string strStderr;                // a text the plug-in's standard error must hold
};

const T_CASE kCases[] = {
    {"a replay after a reconnection reaches the host once",
     {{eConnect, ""},
      {eSend, "STREAM door-1 i1\n"},
      {eAnswer, "ACK 0"},
      {eSend, Numbered(1, "a") + Numbered(2, "b") + Numbered(3, "c") + "{}\n"},
      {eAnswer, "ACK 3"},
      {eConnect, ""},
      {eSend, "STREAM door-1 i1\n"},
      {eAnswer, "ACK 3"},
      {eSend, Numbered(2, "b") + Numbered(3, "c") + Numbered(4, "d") + "{}\n"},
      {eAnswer, "ACK 4"}},
     {"a", "b", "c", "d"},
     ""},
    {"gaps in the numbering are delivered",
     {{eConnect, ""},
      {eSend, "STREAM door-1 i1\n"},
      {eAnswer, "ACK 0"},
      {eSend, Numbered(1, "a") + Numbered(5, "b") + Numbered(900, "c") + "{}\n"},
      {eAnswer, "ACK 900"}},
     {"a", "b", "c"},
     ""},
    {"a sequence that goes backwards is skipped and said; the stream goes on",
     {{eConnect, ""},
      {eSend, "STREAM door-1 i1\n" + Numbered(5, "a") + Numbered(3, "back") + Numbered(6, "b") + "{}\n"},
      {eAnswer, "ACK 0"},
      {eAnswer, "ACK 6"}},
     {"a", "b"},
     "acknowledged stream door-1 from 127.0.0.1: sequence goes backwards; line skipped"},
    {"a line without a sequence is skipped and said; the stream goes on",
     {{eConnect, ""},
      {eSend, "STREAM door-1 i1\n" + Event("bare") + "\n" + Numbered(1, "a") + "{}\n"},
      {eAnswer, "ACK 0"},
      {eAnswer, "ACK 1"}},
     {"a"},
     "acknowledged stream door-1 from 127.0.0.1: line without a sequence; line skipped"},
    {"two streams alternating keep their own numbering",
     {{eConnect, ""},
      {eSend, "STREAM door-1 i1\n" + Numbered(1, "1a") + Numbered(2, "1b") + "{}\n"},
      {eAnswer, "ACK 0"},
      {eAnswer, "ACK 2"},
      {eConnect, ""},
      {eSend, "STREAM door-2 i1\n" + Numbered(1, "2a") + "{}\n"},
      {eAnswer, "ACK 0"},
      {eAnswer, "ACK 1"},
      {eConnect, ""},
      {eSend, "STREAM door-1 i1\n" + Numbered(2, "1b") + Numbered(3, "1c") + "{}\n"},
      {eAnswer, "ACK 2"},
      {eAnswer, "ACK 3"},
      {eConnect, ""},
      {eSend, "STREAM door-2 i1\n" + Numbered(1, "2a") + Numbered(2, "2b") + "{}\n"},
      {eAnswer, "ACK 1"},
      {eAnswer, "ACK 2"}},
     {"1a", "1b", "2a", "1c", "2b"},
     ""},
    {"a line more than 2^32 above the highest is refused after the last confirmation; the stream does not move",
     {{eConnect, ""},
      {eSend, "STREAM door-1 i1\n" + Numbered(1, "a") + Numbered(2, "b") + Numbered(4294967299ull, "far")},
      {eAnswer, "ACK 0"},
      {eAnswer, "ACK 2"},
      {eRefused, ""},
      {eConnect, ""},
      {eSend, "STREAM door-1 i1\n" + Numbered(3, "c") + "{}\n"},
      {eAnswer, "ACK 2"},
      {eAnswer, "ACK 3"}},
     {"a", "b", "c"},
     "acknowledged stream door-1 from 127.0.0.1: sequence more than 4294967296 above the stream's highest "
     "delivered; connection closed"},
    {"a sender that names no stream is refused and delivers nothing",
     {{eConnect, ""}, {eSend, Event("plain") + "\n" + Numbered(1, "a")}, {eRefused, ""}},
     {},
     "acknowledged stream from 127.0.0.1: first line is not \"STREAM <name> <incarnation>\"; connection closed"},
    {"an over-long first line is refused",
     {{eConnect, ""}, {eSend, "STREAM " + std::string(300, 'n') + "\n"}, {eRefused, ""}},
     {},
     "acknowledged stream from 127.0.0.1: first line longer than 128 bytes; connection closed"},
    {"a keep-alive before the first line is answered with nothing",
     {{eConnect, ""}, {eSend, "{}\nSTREAM door-1 i1\n{}\n"}, {eAnswer, "ACK 0"}, {eAnswer, "ACK 0"}},
     {},
     ""},
};

// The tags of the events the channel received, in order; a line of another shape as it is.
std::vector<std::string> Tags(const CRecordingHost& host)
{
    const std::string strTagKey = "\"Tag\":\"";
    std::vector<std::string> vTags;
    for (const std::string& strLine : host.Lines(kChannel)) {
        const std::size_t uiTag = strLine.find(strTagKey);
        const std::size_t uiStart = uiTag + strTagKey.size();
        vTags.push_back(uiTag == std::string::npos ? strLine : strLine.substr(uiStart, strLine.size() - uiStart - 2));
    }
    return vTags;
}

class AckDelivery : public testing::Test {
public:
    void SetUp() override { StartHost(m_host); }

    static void StartHost(CRecordingHost& host)
    {
        ASSERT_TRUE(host.IsCreated());
        host.KeepLines();
        ASSERT_TRUE(host.AddChannel(kChannel, 3, 5));
        ASSERT_TRUE(host.SetSourceSetting("UID_AC_LENEL_DELIVERY", "acknowledged"));
        ASSERT_TRUE(host.Start());
    }

protected:
    // Connects the peer and names the stream; the plug-in's answer is "ACK <ullKnown>".
    void Open(CTestPeer& peer, const std::string& strStream, unsigned long long ullKnown)
    {
        ASSERT_TRUE(peer.Connect(m_host.Port()));
        ASSERT_TRUE(peer.Send("STREAM " + strStream + " i1\n"));
        std::string strAnswer;
        ASSERT_TRUE(peer.ReadLine(strAnswer));
        EXPECT_EQ(strAnswer, "ACK " + std::to_string(ullKnown)) << strStream;
    }

    CRecordingHost m_host;
};

}  // namespace

TEST(AckDeliveryTable, StreamsOfTheTable)
{
    for (const T_CASE& c : kCases) {
        SCOPED_TRACE(c.sName);
        CRecordingHost host;
        AckDelivery::StartHost(host);
        testing::internal::CaptureStderr();
        CTestPeer peer;
        for (const T_STEP& step : c.vSteps) {
            SCOPED_TRACE(step.strText);
            std::string strLine;
            switch (step.eDo) {
            case eConnect:
                peer.Close();
                ASSERT_TRUE(peer.Connect(host.Port()));
                break;
            case eSend:
                ASSERT_TRUE(peer.Send(step.strText));
                break;
            case eAnswer:
                ASSERT_TRUE(peer.ReadLine(strLine));
                EXPECT_EQ(strLine, step.strText);
                break;
            case eRefused:
                EXPECT_FALSE(peer.ReadLine(strLine)) << strLine;
                EXPECT_TRUE(peer.WaitForClose(kWaitMS));
                break;
            }
        }
        peer.Close();
        ASSERT_TRUE(host.WaitForEvents(3600, static_cast<uint32_t>(host.EventCount(3601) - 1)));
        const std::string strErr = testing::internal::GetCapturedStderr();
        EXPECT_EQ(Tags(host), c.vDelivered);
        if (!c.strStderr.empty()) {
            EXPECT_NE(strErr.find(c.strStderr), std::string::npos) << strErr;
        }
    }
}

// A stream belongs to its sender's address: a client that names many streams forgets only its
// own, and the same name from another address is another stream.
TEST_F(AckDelivery, AClientThatNamesManyStreamsForgetsOnlyItsOwn)
{
    CTestPeer real;
    real.SetSource("127.0.0.2");
    Open(real, "door-1", 0);
    std::string strAnswer;
    ASSERT_TRUE(real.Send(Numbered(1, "real") + "{}\n"));
    ASSERT_TRUE(real.ReadLine(strAnswer));
    EXPECT_EQ(strAnswer, "ACK 1");
    real.Close();
    for (int i = 0; i < 300; ++i) {
        CTestPeer stranger;
        Open(stranger, i == 0 ? std::string("door-1") : "s" + std::to_string(i), 0);
        if (i == 0) {
            ASSERT_TRUE(stranger.Send(Numbered(5, "theirs") + "{}\n"));
            ASSERT_TRUE(stranger.ReadLine(strAnswer));
            EXPECT_EQ(strAnswer, "ACK 5");
        }
    }
    CTestPeer again;
    again.SetSource("127.0.0.2");
    Open(again, "door-1", 1);
    again.Close();
    CTestPeer stranger;
    Open(stranger, "door-1", 0);  // the stranger's own door-1 went with its oldest streams
    EXPECT_EQ(Tags(m_host), (std::vector<std::string>{"real", "theirs"}));
}

TEST_F(AckDelivery, ASenderThatNeverReadsIsServedAndGetsTheNewestConfirmationWhenItReads)
{
    // Every keep-alive asks for a confirmation at once: far more than the plug-in's socket takes.
    const unsigned long long kLines = 20000;
    const int kKeepAlivesPerLine = 50;
    std::string strKeepAlives;
    for (int i = 0; i < kKeepAlivesPerLine; ++i) {
        strKeepAlives += "{}\n";
    }
    CTestPeer peer;
    peer.SetReceiveBuffer(2048);
    ASSERT_TRUE(peer.Connect(m_host.Port()));
    std::string strStream = "STREAM deaf i1\n";
    for (unsigned long long i = 1; i <= kLines; ++i) {
        strStream += Numbered(i, "x") + strKeepAlives;
    }
    ASSERT_TRUE(peer.Send(strStream));
    ASSERT_TRUE(m_host.WaitForDeliveries(kChannel, kLines));
    EXPECT_EQ(m_host.EventCount(3600), 0u) << "the plug-in kept the connection";

    std::string strAnswer;
    unsigned long long ullAnswers = 0;
    while (strAnswer != "ACK " + std::to_string(kLines)) {
        ASSERT_TRUE(peer.ReadLine(strAnswer)) << "after " << ullAnswers << " answers, the last " << strAnswer;
        ++ullAnswers;
    }
    EXPECT_LT(ullAnswers, kLines * kKeepAlivesPerLine / 2)
        << "confirmations the sender did not read were replaced by newer ones";
}

// The plug-in's memory goes with the host process: a new one answers 0, and the sender sends
// again what it has not seen confirmed, which the new host delivers. Only that window repeats.
TEST_F(AckDelivery, AfterARestartOfTheHostTheUnconfirmedWindowIsDeliveredAgain)
{
    CRecordingHost second;
    const uint16_t usPort = m_host.Port();
    {
        CTestPeer peer;
        Open(peer, "door-1", 0);
        std::string strAnswer;
        ASSERT_TRUE(peer.Send(Numbered(1, "a") + Numbered(2, "b") + "{}\n"));
        ASSERT_TRUE(peer.ReadLine(strAnswer));
        EXPECT_EQ(strAnswer, "ACK 2");
        ASSERT_TRUE(peer.Send(Numbered(3, "c")));
        ASSERT_TRUE(m_host.WaitForDeliveries(kChannel, 3));
        ASSERT_TRUE(m_host.Stop());  // before "c" is confirmed, as a crash of the host would
    }
    EXPECT_EQ(Tags(m_host), (std::vector<std::string>{"a", "b", "c"}));

    ASSERT_TRUE(second.SetPort(usPort));
    StartHost(second);
    CTestPeer peer;
    ASSERT_TRUE(peer.Connect(usPort));
    ASSERT_TRUE(peer.Send("STREAM door-1 i1\n"));
    std::string strAnswer;
    ASSERT_TRUE(peer.ReadLine(strAnswer));
    EXPECT_EQ(strAnswer, "ACK 0");
    ASSERT_TRUE(peer.Send(Numbered(3, "c") + Numbered(4, "d") + "{}\n"));
    ASSERT_TRUE(peer.ReadLine(strAnswer));
    EXPECT_EQ(strAnswer, "ACK 4");
    EXPECT_EQ(Tags(second), (std::vector<std::string>{"c", "d"}));
}

// A stop closes the connection within the confirmation's delay: what was delivered is confirmed
// before it closes, so the sender does not send it again to the next host.
TEST_F(AckDelivery, TheLastConfirmationGoesOutBeforeAStopClosesTheConnection)
{
    CTestPeer peer;
    Open(peer, "door-1", 0);
    ASSERT_TRUE(peer.Send(Numbered(1, "a") + Numbered(2, "b") + Numbered(3, "c")));
    ASSERT_TRUE(m_host.WaitForDeliveries(kChannel, 3));
    ASSERT_TRUE(m_host.Stop());
    std::string strAnswer;
    ASSERT_TRUE(peer.ReadLine(strAnswer));
    EXPECT_EQ(strAnswer, "ACK 3");
    EXPECT_TRUE(peer.WaitForClose(kWaitMS));
}

TEST(AckDeliveryPlain, PlainDeliveryWritesNothingBackAndDeliversNumberedLinesAsTheyAre)
{
    CRecordingHost host;
    host.KeepLines();
    ASSERT_TRUE(host.AddChannel(kChannel, 3, 5));
    ASSERT_TRUE(host.Start());
    CTestPeer peer;
    ASSERT_TRUE(peer.Connect(host.Port()));
    ASSERT_TRUE(peer.Send("STREAM door-1 i1\n" + Numbered(1, "a") + "{}\n" + Event("sentinel") + "\n"));
    ASSERT_TRUE(host.WaitForTotalDeliveries(2));
    const std::vector<std::string> vExpected = {"1 " + Event("a"), Event("sentinel")};
    EXPECT_EQ(host.Lines(kChannel), vExpected);
    std::string strLine;
    EXPECT_FALSE(peer.ReadLine(strLine, 0)) << strLine;
}

// A sender that closes with a confirmation unread resets the connection, and the plug-in's next
// confirmation fails. The lines that had already arrived must still reach the host: the failed
// write ends the confirmations, not the reading.
TEST(AckDeliveryReset, AFailedConfirmationDoesNotDropTheLinesThatHaveArrived)
{
    CShared<bool> released(false);
    CRecordingHost host;
    host.SetMetadataHook([&released](unsigned long long, const char*, int) {
        WaitUntil([&released]() { return released.Get(); });
    });
    AckDelivery::StartHost(host);
    CTestPeer peer;
    ASSERT_TRUE(peer.Connect(host.Port()));
    std::string strStream = "STREAM resetting i1\n";
    for (unsigned long long i = 1; i <= 100; ++i) {
        strStream += Numbered(i, "x") + (i == 50 ? "{}\n" : "");
    }
    ASSERT_TRUE(peer.Send(strStream));
    ASSERT_TRUE(peer.WaitSent());  // all of it in the plug-in's socket; the host holds line 1
    peer.Close();                  // "ACK 0" unread: a reset
    released.Set(true);
    EXPECT_TRUE(host.WaitForDeliveries(kChannel, 100)) << host.Deliveries(kChannel) << " of 100";
}
