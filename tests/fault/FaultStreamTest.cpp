// What a misbehaving peer can do to the receiver: odd bytes, torn and endless lines, slow and
// competing peers, and ports that are taken or changed. Each case checks what reached the host.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/fault/FaultTest.h"
#include "tests/support/FreePort.h"
#include "tests/support/PluginLibrary.h"
#include "tests/support/PortBlocker.h"
#include "tests/support/ProcessStatus.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/SequenceChecker.h"
#include "tests/support/TestPeer.h"

namespace {

// Each case sends chosen bytes to a model and then reads from the CRecordingHost which lines,
// counts and events came out. FaultStream connects the model in SetUp, and its TearDown checks
// that nothing reached the channel of the other device. FaultPort leaves the start to the case, so
// that the port can be taken first. Several cases compare the whole event list: one restore for
// the connect, a restore and a lost for each peer served, and one more lost when the model
// disconnects.
const unsigned long long kChannelA = 0xA1;      // panel 3, device 5
const unsigned long long kChannelB = 0xB2;      // panel 3, device 5
const unsigned long long kChannelOther = 0xC3;  // panel 3, device 6
const std::size_t k64MiB = 64u * 1024u * 1024u;
const unsigned int kLost = eMETADATA_EVENT_CONNECTION_LOST;
const unsigned int kRestore = eMETADATA_EVENT_CONNECTION_RESTORE;

// The sequence line without its line feed: what the host receives for it.
std::string Delivered(uint32_t uiConn, uint32_t uiSeq)
{
    const std::string strLine = CSequenceChecker::MakeLine(uiConn, uiSeq);
    return strLine.substr(0, strLine.size() - 1);
}

// Takes the length explicitly because a string built from the literal alone would end at its first
// NUL byte.
std::string Bytes(const char* pBytes, std::size_t uiLen)
{
    return std::string(pBytes, uiLen);
}

// Moves on by one character after a match, so overlapping matches count as well: "aa" is found
// twice in "aaa".
int CountOf(const std::string& strText, const std::string& strPart)
{
    int iCount = 0;
    for (std::size_t uiPos = strText.find(strPart); uiPos != std::string::npos;
         uiPos = strText.find(strPart, uiPos + 1)) {
        ++iCount;
    }
    return iCount;
}

// A model connected on its own port with two channels for panel 3, device 5 and one for device 6.
class FaultStream : public CFaultTest {
protected:
    void SetUp() override
    {
        // Goes first, so that the memory recorded for the case predates the connected model.
        CFaultTest::SetUp();
        ASSERT_TRUE(m_model.IsCreated());
        ASSERT_TRUE(m_model.AddChannel(kChannelA, 3, 5));
        ASSERT_TRUE(m_model.AddChannel(kChannelB, 3, 5));
        ASSERT_TRUE(m_model.AddChannel(kChannelOther, 3, 6));
        // Set before the start so that the very first line is kept too; the cases compare complete
        // lists.
        m_model.KeepLines();
        ASSERT_TRUE(m_model.Start());
    }

    void TearDown() override
    {
        {
            // The inner block limits the watchdog to the stop itself. The counts are read
            // afterwards, when the model has ended its deliveries.
            CWatchdog watchdog(Bound(10000) / 1000, "stopping the model");
            EXPECT_TRUE(m_model.Stop());
        }
        EXPECT_EQ(0u, m_model.Deliveries(kChannelOther));
        EXPECT_EQ(0u, m_model.WrongDeviceIDs());
        CFaultTest::TearDown();
    }

    // Receiver events beyond the worker's one 3601 for the connect.
    uint32_t PeersAccepted() const { return m_model.EventCount(eMETADATA_EVENT_CONNECTION_RESTORE) - 1; }
    // Counts peers only while the model stays connected: a disconnect adds the worker's own lost
    // event, which is not taken off here.
    uint32_t PeersEnded() const { return m_model.EventCount(eMETADATA_EVENT_CONNECTION_LOST); }

    CRecordingHost m_model;
};

struct T_ODD_LINE {
    const char* sName;
    std::string strText;  // without its line feed
    bool bDelivered;      // false: it holds no readable panel and device, so it reaches no channel
};

// Six of the twelve lines are to be delivered. The sequence lines at both ends show that the odd
// ones between them neither stop the stream nor shift a line boundary.
std::vector<T_ODD_LINE> OddLines()
{
    return {
        {"sequence line", Delivered(1, 0), true},
        {"empty line", "", false},
        {"NUL bytes after the keys", Bytes("{\"PanelID\":\"3\",\"DeviceID\":\"5\",\"Note\":\"a\0b\0\"}", 45), true},
        {"NUL byte before the keys", Bytes("\0{\"PanelID\":\"3\",\"DeviceID\":\"5\"}", 31), false},
        {"invalid UTF-8", "{\"PanelID\":\"3\",\"DeviceID\":\"5\",\"Name\":\"\xff\xfe\xc3\x28\xed\xa0\x80\xc0\xaf\"}", true},
        {"carriage return before the line feed", "{\"PanelID\":\"3\",\"DeviceID\":\"5\"}\r", true},
        {"carriage returns inside", "\r{\"PanelID\":\"3\",\r\"DeviceID\":\"5\"}\r\r", true},
        {"lone carriage return", "\r", false},
        {"keep-alive", "{}", false},
        {"keep-alive with a carriage return", "{}\r", false},
        {"empty line again", "", false},
        {"last sequence line", Delivered(1, 1), true},
    };
}

// Chunk sizes the stream is cut into: lines then span receives in every possible way.
class FaultStreamContent : public FaultStream, public testing::WithParamInterface<std::size_t> {
};

// Joins all lines to one stream, sends it in pieces and compares the complete lists, so a changed
// byte, a lost line or a wrong order fails. std::string compares by length, so NUL bytes count
// like any others.
TEST_P(FaultStreamContent, DeliversEveryByteOfEveryLineUnchanged)
{
    std::string strStream;
    std::vector<std::string> vExpected;
    for (const T_ODD_LINE& line : OddLines()) {
        strStream += line.strText + "\n";
        if (line.bDelivered) {
            vExpected.push_back(line.strText);
        }
    }
    CTestPeer peer(1);
    ASSERT_TRUE(peer.Connect(m_model.Port(), Bound(3000)));
    // 0 stands for the whole stream, whose size is known only here. It has to be replaced in any
    // case, because a step of 0 would keep the loop below from ending.
    const std::size_t uiChunk = GetParam() == 0 ? strStream.size() : GetParam();
    for (std::size_t uiAt = 0; uiAt < strStream.size(); uiAt += uiChunk) {
        // substr shortens the last piece to what is left. TCP may still join or split pieces on
        // the way, so the chunk size shapes the receives without fixing them.
        ASSERT_TRUE(peer.Send(strStream.substr(uiAt, uiChunk)));
    }
    // The last line is a sequence line: once it is in, everything before it has been handled.
    ASSERT_TRUE(m_model.WaitForDeliveries(kChannelB, vExpected.size(), Bound(5000)));
    EXPECT_EQ(vExpected, m_model.Lines(kChannelA));
    EXPECT_EQ(vExpected, m_model.Lines(kChannelB));
}

INSTANTIATE_TEST_SUITE_P(Chunks, FaultStreamContent, testing::Values(0, 1, 7, 4096),
                         [](const testing::TestParamInfo<std::size_t>& info) {
                             return info.param == 0 ? std::string("Whole") : "Chunk" + std::to_string(info.param);
                         });

// 30 characters and the line feed make 31 sends, about 3.1 seconds for one line. That the
// connection is still open at the end shows that slow progress is not taken for silence.
TEST_F(FaultStream, LineSentOneByteEvery100msIsDeliveredWhole)
{
    const std::string strLine = "{\"PanelID\":\"3\",\"DeviceID\":\"5\"}";
    ASSERT_EQ(30u, strLine.size());
    CTestPeer peer(1);
    ASSERT_TRUE(peer.Connect(m_model.Port(), Bound(3000)));
    for (char cByte : strLine + "\n") {
        ASSERT_TRUE(peer.Send(&cByte, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(m_model.WaitForDeliveries(kChannelA, 1, Bound(2000)));
    EXPECT_EQ(std::vector<std::string>{strLine}, m_model.Lines(kChannelA));
    EXPECT_EQ(0u, PeersEnded());
}

// A line is sent before the filler and one after it; both must arrive, and nothing of the filler.
// Memory is watched in two ways: the sampler looks for a peak, and the figures before and during
// the filler show what is still held.
TEST_F(FaultStream, LineOf64MiBWithoutLineFeedIsDiscardedAndConnectionGoesOn)
{
    CTestPeer peer(1);
    ASSERT_TRUE(peer.Connect(m_model.Port(), Bound(3000)));
    // The line that names the sender is said before its 3601, and is not the one counted below.
    ASSERT_TRUE(m_model.WaitForEvents(eMETADATA_EVENT_CONNECTION_RESTORE, 2, Bound(3000)));
    // Under valgrind 64 MiB takes longer than the 15 s a line may take to arrive, so a filler
    // just over the line limit stands in for it there.
    const std::size_t uiFiller = Scaled(k64MiB, k64MiB, 2u * 1024u * 1024u);
    const std::size_t uiBefore = MemoryInUseBytes();
    CRssSampler sampler;
    testing::internal::CaptureStderr();
    // Uses EXPECT until the captured text has been fetched: a failed ASSERT would return with
    // stderr still being captured. For the same reason bDelivered is asserted only afterwards.
    EXPECT_TRUE(peer.SendLines(1));
    EXPECT_TRUE(peer.SendFiller(uiFiller));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the receiver take what is in flight
    // Measured while the filler has no line feed yet, the moment at which a receiver that collects
    // the line would hold the most.
    const std::size_t uiDuring = MemoryInUseBytes();
    // Ends the over-long line. The sequence line that follows must be recognised as a new one.
    EXPECT_TRUE(peer.Send("\n"));
    EXPECT_TRUE(peer.SendLines(1));
    const bool bDelivered = m_model.WaitForDeliveries(kChannelA, 2, Bound(30000));
    const std::string strStderr = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bDelivered);

    const CSequenceChecker::T_REPORT report = m_model.Report(kChannelA);
    EXPECT_TRUE(IsClean(report)) << Describe(report);
    EXPECT_EQ(2u, m_model.Deliveries(kChannelA));
    // Sequence numbers 0 and 1, from before and after the filler, follow each other directly.
    EXPECT_EQ(2u, m_model.InOrder(kChannelA, 1));
    EXPECT_EQ(0u, PeersEnded()) << "the connection goes on after the over-long line";
    EXPECT_EQ(m_model.EventIDs(), (std::vector<unsigned int> {kRestore, kRestore}));
    // One line for the whole discarded text, not one for each block received.
    EXPECT_EQ(1, std::count(strStderr.begin(), strStderr.end(), '\n')) << strStderr;
    if (!IsUnderValgrind()) {
        // The limit is half the filler, 32768 KiB, measured from the start of the case. With the
        // small filler used under valgrind the comparison would say nothing, so it is left out
        // there.
        EXPECT_LT(sampler.PeakKiB() - m_lRssAtStartKiB, static_cast<long>(k64MiB / 1024 / 2))
            << "the over-long line was held in memory";
        EXPECT_LT(uiDuring, uiBefore + 16 * 1024 * 1024) << "the over-long line was kept";
    }
}

// Ends the connection with the start of a line in flight, then serves the next peer.
class FaultTornLine : public FaultStream, public testing::WithParamInterface<bool> {
};

TEST_P(FaultTornLine, PartialLineAtTheEndIsDiscardedAndNextPeerIsServed)
{
    const bool bReset = GetParam();
    {
        CTestPeer peer(1);
        ASSERT_TRUE(peer.Connect(m_model.Port(), Bound(3000)));
        ASSERT_TRUE(peer.SendLines(100));
        ASSERT_TRUE(m_model.WaitForDeliveries(kChannelA, 100, Bound(5000)));
        // Line 100 complete but for its line feed: delivered only if the tail were kept.
        ASSERT_TRUE(peer.Send(Delivered(1, 100)));
        // Gives the receiver time to take in the partial line. Without the pause a reset could
        // drop it unread, and the case would not test a pending tail.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        bReset ? peer.Reset() : peer.Close();
    }
    // Waits until the first peer's end has been reported, so the next one meets a receiver that is
    // done with it.
    ASSERT_TRUE(m_model.WaitForEvents(eMETADATA_EVENT_CONNECTION_LOST, 1, Bound(3000)));

    CTestPeer next(2);
    ASSERT_TRUE(next.Connect(m_model.Port(), Bound(3000)));
    ASSERT_TRUE(next.SendLines(10));
    ASSERT_TRUE(m_model.WaitForDeliveries(kChannelA, 110, Bound(5000)));
    const CSequenceChecker::T_REPORT report = m_model.Report(kChannelA);
    EXPECT_TRUE(IsClean(report)) << Describe(report);
    EXPECT_EQ(100u, m_model.InOrder(kChannelA, 1));
    EXPECT_EQ(10u, m_model.InOrder(kChannelA, 2));
    EXPECT_EQ(110u, m_model.Deliveries(kChannelA));
    EXPECT_EQ(2u, PeersAccepted());
    std::vector<std::string> vExpected;
    for (uint32_t uiSeq = 0; uiSeq < 100; ++uiSeq) {
        vExpected.push_back(Delivered(1, uiSeq));
    }
    for (uint32_t uiSeq = 0; uiSeq < 10; ++uiSeq) {
        vExpected.push_back(Delivered(2, uiSeq));
    }
    EXPECT_EQ(vExpected, m_model.Lines(kChannelA)) << "the torn line's tail reached the next peer's lines";
}

INSTANTIATE_TEST_SUITE_P(Ends, FaultTornLine, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Reset") : std::string("Close");
                         });

TEST_F(FaultStream, DisconnectReturnsPromptlyWithHalfALinePending)
{
    CTestPeer peer(1);
    ASSERT_TRUE(peer.Connect(m_model.Port(), Bound(3000)));
    ASSERT_TRUE(peer.SendLines(3));
    ASSERT_TRUE(m_model.WaitForDeliveries(kChannelA, 3, Bound(3000)));
    ASSERT_TRUE(peer.Send(Delivered(1, 3).substr(0, 20)));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    const auto start = std::chrono::steady_clock::now();
    {
        CWatchdog watchdog(Bound(10000) / 1000, "Disconnect(true) with half a line pending");
        EXPECT_TRUE(m_model->Disconnect(true));
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The disconnect must not wait for the rest of the line or for the silence time-out; 2.5
    // seconds is far below the latter.
    EXPECT_LE(elapsed, std::chrono::milliseconds(Bound(2500)));
    EXPECT_TRUE(m_model.WaitForEvents(eMETADATA_EVENT_CONNECTION_LOST, 2, Bound(1000)))
        << "the receiver and the worker each report the end";
    EXPECT_EQ(m_model.EventIDs(), (std::vector<unsigned int> {kRestore, kRestore, kLost, kLost}));
    EXPECT_EQ(3u, m_model.Deliveries(kChannelA));
    // Three lines on each of the channels A and B make 6, so a fragment would show on whichever
    // channel it reached.
    EXPECT_EQ(6u, m_model.TotalDeliveries()) << "the half line reached a channel";
}

TEST_F(FaultStream, SecondPeerWaitsAndIsServedAfterTheFirst)
{
    CTestPeer first(1);
    ASSERT_TRUE(first.Connect(m_model.Port(), Bound(3000)));
    ASSERT_TRUE(first.SendLines(100));
    ASSERT_TRUE(m_model.WaitForDeliveries(kChannelA, 100, Bound(3000)));

    CTestPeer second(2);
    // The connect succeeds although the model is serving another peer, because the kernel
    // completes the handshake for a listening socket before the program accepts it. The lines sent
    // next wait in the socket buffers.
    ASSERT_TRUE(second.Connect(m_model.Port(), Bound(3000))) << "the second peer waits in the backlog";
    ASSERT_TRUE(second.SendLines(100));
    // This wait is meant to run out, so it is not stretched: it is time spent in every good run.
    EXPECT_FALSE(m_model.WaitForDeliveries(kChannelA, 101, 1500)) << "served while the first peer still is";
    EXPECT_EQ(0u, m_model.InOrder(kChannelA, 2));

    ASSERT_TRUE(first.SendLines(100));
    first.Close();
    // 200 lines from the first peer and the 100 that the second had sent while waiting.
    ASSERT_TRUE(m_model.WaitForDeliveries(kChannelA, 300, Bound(5000)));
    ASSERT_TRUE(m_model.WaitForEventCount(4, Bound(3000)));
    // The first peer's lost comes before the second's restore, so the two were not served at the
    // same time.
    EXPECT_EQ(m_model.EventIDs(), (std::vector<unsigned int> {kRestore, kRestore, kLost, kRestore}));
    ASSERT_TRUE(second.SendLines(100));
    second.Close();
    ASSERT_TRUE(m_model.WaitForDeliveries(kChannelA, 400, Bound(5000)));

    const CSequenceChecker::T_REPORT report = m_model.Report(kChannelA);
    EXPECT_TRUE(IsClean(report)) << Describe(report);
    EXPECT_EQ(200u, m_model.InOrder(kChannelA, 1));
    EXPECT_EQ(200u, m_model.InOrder(kChannelA, 2));
    const std::vector<std::string> vLines = m_model.Lines(kChannelA);
    ASSERT_EQ(400u, vLines.size());
    // Index 199 is the first peer's last line and 200 the second's first, so the lines of the two
    // did not mix.
    EXPECT_EQ(Delivered(1, 199), vLines[199]);
    EXPECT_EQ(Delivered(2, 0), vLines[200]);
    ASSERT_TRUE(m_model.WaitForEvents(eMETADATA_EVENT_CONNECTION_LOST, 2, Bound(3000)));
    EXPECT_EQ(2u, PeersAccepted());
    EXPECT_EQ(m_model.EventIDs(), (std::vector<unsigned int> {kRestore, kRestore, kLost, kRestore, kLost}));
}

// A port held by another program, and ports changed by the host: a model of its own each.
class FaultPort : public CFaultTest {
protected:
    // Does not start the model: one case has to occupy the port before that.
    void SetUp() override
    {
        CFaultTest::SetUp();
        ASSERT_TRUE(m_model.IsCreated());
        ASSERT_TRUE(m_model.AddChannel(kChannelA, 3, 5));
    }

    void TearDown() override
    {
        {
            CWatchdog watchdog(Bound(10000) / 1000, "stopping the model");
            EXPECT_TRUE(m_model.Stop());
        }
        CFaultTest::TearDown();
    }

    // A new peer on the port whose lines reach channel A.
    void ExpectServedOn(uint16_t usPort, uint32_t uiConn)
    {
        // Deliveries add up over the case, so the helper waits for 10 more than before and can be
        // used repeatedly. Each call needs a new connection number, since exactly 10 lines are
        // expected for it.
        const uint64_t ullBefore = m_model.Deliveries(kChannelA);
        CTestPeer peer(uiConn);
        ASSERT_TRUE(peer.Connect(usPort, Bound(3000)));
        ASSERT_TRUE(peer.SendLines(10));
        ASSERT_TRUE(m_model.WaitForDeliveries(kChannelA, ullBefore + 10, Bound(3000)));
        EXPECT_EQ(10u, m_model.InOrder(kChannelA, uiConn));
    }

    CRecordingHost m_model;
};

TEST_F(FaultPort, PortHeldByAnotherProgramIsReportedOnceAndTakenOnceFreed)
{
    // Takes the model's port before the start, so that the first attempt to listen already fails.
    CPortBlocker blocker(m_model.Port());
    ASSERT_TRUE(blocker.IsHolding());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(m_model.Start()) << "the model reports connected while the port is held";
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // many attempts at 100 ms
    const std::string strHeld = testing::internal::GetCapturedStderr();
    EXPECT_LE(std::count(strHeld.begin(), strHeld.end(), '\n'), 1) << "retries are reported once:\n" << strHeld;
    EXPECT_EQ(eMETADATA_STATUS_CONNECTED, m_model.Status());

    // Capturing starts again before the port is freed, so the message about listening can't slip
    // through. Both texts are joined below, and each message is counted over the whole case.
    testing::internal::CaptureStderr();
    blocker.Free();
    ExpectServedOn(m_model.Port(), 1);
    const std::string strReport = strHeld + testing::internal::GetCapturedStderr();
    EXPECT_TRUE(IsClean(m_model.Report(kChannelA))) << Describe(m_model.Report(kChannelA));
    const std::string strPort = std::to_string(m_model.Port());
    EXPECT_EQ(CountOf(strReport, "cannot listen on port " + strPort), 1) << strReport;
    // The line feed closes the number: without it, port 4001 would also be found in a message
    // about port 40012.
    EXPECT_EQ(CountOf(strReport, "listening on port " + strPort + "\n"), 1) << strReport;
}

TEST_F(FaultPort, PortChangedWhileConnectedTakesEffectAtNextConnect)
{
    ASSERT_TRUE(m_model.Start());
    const uint16_t usOld = m_model.Port();
    const uint16_t usNew = FindFreePort();
    // The case tells the two ports apart by which one refuses, so it means nothing if they are the
    // same.
    ASSERT_NE(usOld, usNew);
    ASSERT_TRUE(m_model.SetPort(usNew));

    // The new setting is stored by now, yet the running connection must go on serving the old port
    // and leave the new one alone.
    ExpectServedOn(usOld, 1);
    EXPECT_TRUE(IsRefused(usNew));

    ASSERT_TRUE(m_model->Disconnect(true));
    ASSERT_TRUE(m_model->Connect(true));
    // Polls because the port may open a little after Connect has returned. The old port is checked
    // only after that, when the change has taken effect.
    ASSERT_TRUE(WaitUntil([&] { return !IsRefused(usNew); }, Bound(3000)));
    EXPECT_TRUE(IsRefused(usOld));
    ExpectServedOn(usNew, 2);
    EXPECT_TRUE(IsClean(m_model.Report(kChannelA))) << Describe(m_model.Report(kChannelA));
}

}  // namespace
