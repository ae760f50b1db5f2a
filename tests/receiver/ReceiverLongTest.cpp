// The receiver's time limits and its memory over long runs, end to end through the built plug-in.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "PluginHost.h"
#include "TestPeer.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// Drives a running model with TCP peers and real waits of many seconds, then checks the recorded
// events, the delivered lines, the closing times or the memory in use. The fixture brings the
// model up with one channel; its tests then connect peers and wait on event counts, so the order
// of connects and waits matters. The test with thousands of peers replaces the host's recorder
// with bare counters. The held-port test builds its own host, because the port must be taken
// before the model starts.
const unsigned int kLost = 3600;
const unsigned int kRestore = 3601;
const unsigned long long kChannel = 0xC1;
// Carries the panel and device that the fixture gives its only channel, so each such line that is
// handled makes exactly one delivery.
const std::string kEventLine = "{\"PanelID\":\"3\",\"DeviceID\":\"5\"}";

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// When a test body begins, the model's own connect has already produced the first kRestore, so the
// first peer's kRestore is event 2.
class LenelLongRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_host.Model(), nullptr);
        ASSERT_TRUE(m_host.AddChannel(kChannel, "3", "5"));
        ASSERT_TRUE(m_host.StartAndWaitForConnected());
    }

    // uiEventsAfter is the total since the host started, not an increment: 2 for the first peer, 4
    // for one that follows a kRestore, kRestore, kLost sequence.
    void ConnectPeer(TestPeer& peer, std::size_t uiEventsAfter)
    {
        ASSERT_TRUE(peer.Connect(m_host.Port()));
        ASSERT_TRUE(m_host.Recorder().WaitForEvents(uiEventsAfter));
    }

    // Members are destroyed in reverse order, so the peer's socket goes before the host does.
    PluginHost m_host;
    TestPeer m_peer;
};

}  // namespace

TEST_F(LenelLongRun, KeepAliveLinesKeepAnIdlePeerConnected)
{
    ConnectPeer(m_peer, 2);
    // Three gaps of 8 s make 24 s without an event line, well past the 15 s limit, while no single
    // gap reaches it. The "{}" lines match no channel, so the event line sent afterwards is still
    // delivery 0.
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(seconds(8));
        ASSERT_TRUE(m_peer.Send("{}\n"));
    }
    ASSERT_TRUE(m_peer.Send(kEventLine + "\n"));
    ASSERT_TRUE(m_host.Recorder().WaitForDeliveries(1));
    EXPECT_EQ(m_host.Recorder().EventIDs(), (std::vector<unsigned int> {kRestore, kRestore}));
    EXPECT_TRUE(m_host.Recorder().Deliveries()[0].strText == kEventLine);
}

// An over-long line is discarded, but its sender is alive: its line feed restarts the 15 s.
TEST_F(LenelLongRun, ADiscardedOverLongLineKeepsThePeerConnected)
{
    ConnectPeer(m_peer, 2);
    ASSERT_TRUE(m_peer.Send(kEventLine + "\n"));
    ASSERT_TRUE(m_host.Recorder().WaitForDeliveries(1));
    std::this_thread::sleep_for(seconds(8));
    // The line is 1.5 MiB long. The two event lines lie 8 + 10 = 18 s apart, so the second one
    // arrives on the same connection only if this line restarted the limit.
    ASSERT_TRUE(m_peer.Send(std::string(3 * 512 * 1024, 'X') + "\n"));
    std::this_thread::sleep_for(seconds(10));
    ASSERT_TRUE(m_peer.Send(kEventLine + "\n"));
    EXPECT_TRUE(m_host.Recorder().WaitForDeliveries(2));
    EXPECT_EQ(m_host.Recorder().EventIDs(), (std::vector<unsigned int> {kRestore, kRestore}));
}

TEST_F(LenelLongRun, ClosesASilentPeerBetween15And17SecondsAfterItsLastLine)
{
    ConnectPeer(m_peer, 2);
    ASSERT_TRUE(m_peer.Send(kEventLine + "\n"));
    ASSERT_TRUE(m_host.Recorder().WaitForDeliveries(1));
    // Taken once the delivery is seen, slightly after the receiver got the line, so the measured
    // silence can fall a little short of the real one; hence 14.9 rather than 15 below.
    const Clock::time_point lastLine = Clock::now();
    ASSERT_TRUE(m_peer.WaitForClose(seconds(25)));
    const double dSilence = SecondsSince(lastLine);
    EXPECT_GT(dSilence, 14.9);
    EXPECT_LT(dSilence, 19.0);  // 17 s plus a margin for a loaded machine
    // The kLost must be recorded before the next peer connects, so that event 4 can only be that
    // peer's kRestore.
    ASSERT_TRUE(m_host.Recorder().WaitForEvents(3));

    TestPeer next;
    ConnectPeer(next, 4);
    EXPECT_EQ(m_host.Recorder().EventIDs(), (std::vector<unsigned int> {kRestore, kRestore, kLost, kRestore}));
}

TEST_F(LenelLongRun, ClosesAPeerThatSendsBytesButNoLineFor15Seconds)
{
    ConnectPeer(m_peer, 2);
    const Clock::time_point start = Clock::now();
    bool bClosed = false;
    while (!bClosed && SecondsSince(start) < 25.0) {
        // Sends a byte about every half second, since WaitForClose also paces the loop. A failed
        // send counts as closed too, and the 25 s bound ends the loop if the receiver never
        // closes.
        bClosed = !m_peer.Send("x") || m_peer.WaitForClose(milliseconds(500));
    }
    EXPECT_TRUE(bClosed);
    EXPECT_GT(SecondsSince(start), 14.9);
    EXPECT_TRUE(m_host.Recorder().Deliveries().empty());
}

TEST_F(LenelLongRun, LostConnectionMarkerDisconnectsAndReconnectsMoreThan10SecondsLater)
{
    ConnectPeer(m_peer, 2);
    const Clock::time_point sent = Clock::now();
    ASSERT_TRUE(m_peer.Send("##CONNECTION_LOST##\n"));
    ASSERT_TRUE(m_peer.WaitForClose(seconds(5)));
    ASSERT_TRUE(m_host.Recorder().WaitForEvents(4));
    // The fifth event is the model's own reconnect, with no peer involved. It needs a longer wait
    // because it comes more than 10 s after the marker, and it makes the next peer's kRestore
    // event 6.
    ASSERT_TRUE(m_host.Recorder().WaitForEvents(5, seconds(20)));
    EXPECT_GT(SecondsSince(sent), 10.0);
    EXPECT_EQ(m_host.Recorder().EventIDs(), (std::vector<unsigned int> {kRestore, kRestore, kLost, kLost, kRestore}));
    EXPECT_TRUE(m_host.Recorder().Deliveries().empty());

    TestPeer next;
    ConnectPeer(next, 6);
    ASSERT_TRUE(next.Send(kEventLine + "\n"));
    EXPECT_TRUE(m_host.Recorder().WaitForDeliveries(1));
}

TEST_F(LenelLongRun, DiscardsA64MebibyteLineWithoutLineFeedAndGoesOn)
{
    ConnectPeer(m_peer, 2);
    const std::size_t uiBefore = MemoryInUseBytes();
    testing::internal::CaptureStderr();
    const std::string strMebibyte(1024 * 1024, 'M');
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(m_peer.Send(strMebibyte));
    }
    std::this_thread::sleep_for(milliseconds(500));  // let the receiver take what is in flight
    // Measured before the line feed is sent, while the line is still open: a receiver that stored
    // it would hold about 64 MiB, four times the 16 MiB allowed below.
    const std::size_t uiDuring = MemoryInUseBytes();
    ASSERT_TRUE(m_peer.Send("\n" + kEventLine + "\n"));
    ASSERT_TRUE(m_host.Recorder().WaitForDeliveries(1));
    const std::string strReport = testing::internal::GetCapturedStderr();

    EXPECT_LT(uiDuring, uiBefore + 16 * 1024 * 1024) << "the over-long line was kept";
    EXPECT_EQ(m_host.Recorder().Deliveries()[0].strText, kEventLine);
    EXPECT_EQ(m_host.Recorder().Deliveries().size(), 1u);
    // One line feed in the captured text means one report for the whole over-long line, not one
    // for each chunk received.
    EXPECT_EQ(std::count(strReport.begin(), strReport.end(), '\n'), 1) << strReport;
    EXPECT_EQ(m_host.Recorder().EventIDs(), (std::vector<unsigned int> {kRestore, kRestore}));
}

namespace {

// Callbacks that only count, so the test's own records do not blur the model's memory figures.
struct CallCounters {
    // Atomic because the model's threads increment the counters while the test's thread reads
    // them.
    std::atomic<unsigned int> uiDeliveries {0};
    std::atomic<unsigned int> uiEvents {0};

    static void OnMetadata(unsigned long long, unsigned long long, const char*, int, void* pData)
    {
        ++static_cast<CallCounters*>(pData)->uiDeliveries;
    }
    static void OnEvent(unsigned long long, unsigned int, void* pData)
    {
        ++static_cast<CallCounters*>(pData)->uiEvents;
    }
    // Polls every millisecond until the total reaches uiCount or more, and gives up after 10 s.
    bool WaitForEvents(unsigned int uiCount) const
    {
        const Clock::time_point start = Clock::now();
        while (uiEvents.load() < uiCount) {
            if (SecondsSince(start) > 10.0) {
                return false;
            }
            std::this_thread::sleep_for(milliseconds(1));
        }
        return true;
    }
};

// Gives the callbacks back to the host's recorder when the test's counters go: the model's
// threads still report events while the fixture tears it down. A registration returns only once
// no call with the previous pair runs, so nothing reaches the counters afterwards.
struct CountersRegistration {
    PluginHost& host;
    ~CountersRegistration()
    {
        host.Model()->RegisterMetadataCallbackFunc(&CallbackRecorder::OnMetadata, &host.Recorder());
        host.Model()->RegisterEventCallbackFunc(&CallbackRecorder::OnEvent, &host.Recorder());
    }
};

}  // namespace

TEST_F(LenelLongRun, ManyPeerConnectionsInARowDoNotGrowMemory)
{
    CallCounters counters;
    // Declared after counters, so it is destroyed first and the callbacks leave the counters while
    // these still exist. It also precedes both registrations, so a failed assertion there still
    // restores the recorder.
    const CountersRegistration registration {m_host};
    ASSERT_TRUE(m_host.Model()->RegisterMetadataCallbackFunc(&CallCounters::OnMetadata, &counters));
    ASSERT_TRUE(m_host.Model()->RegisterEventCallbackFunc(&CallCounters::OnEvent, &counters));
    auto serveOnePeer = [&] {
        // Each peer adds two events, its kRestore and its kLost. The base is read before
        // connecting, so neither can be missed.
        const unsigned int uiEventsAfter = counters.uiEvents.load() + 2;
        TestPeer peer;
        ASSERT_TRUE(peer.Connect(m_host.Port()));
        ASSERT_TRUE(peer.Send(kEventLine + "\n"));
        peer.Close();
        ASSERT_TRUE(counters.WaitForEvents(uiEventsAfter));  // accepted, served and closed
    };
    // Warm-up: what the first connections allocate once and keep is then part of the baseline.
    for (int i = 0; i < 100; ++i) {
        serveOnePeer();
    }
    const std::size_t uiBefore = MemoryInUseBytes();
    for (int i = 0; i < 3000; ++i) {
        serveOnePeer();
    }
    const std::size_t uiAfter = MemoryInUseBytes();
    EXPECT_EQ(counters.uiDeliveries.load(), 3100u);
    // 64 KiB over 3000 connections is about 22 bytes each, so even a small block leaked for each
    // peer exceeds the limit.
    EXPECT_LT(uiAfter, uiBefore + 64 * 1024);
}

TEST(LenelPortHeldElsewhere, RetryingForManySecondsDoesNotGrowMemory)
{
    PluginHost host;
    ASSERT_NE(host.Model(), nullptr);
    PortBlocker blocker(host.Port());
    ASSERT_TRUE(blocker.IsHolding());
    testing::internal::CaptureStderr();
    // The model reports itself connected even though the port is held, and the receiver goes on
    // trying to listen in the background.
    ASSERT_TRUE(host.StartAndWaitForConnected());
    std::this_thread::sleep_for(seconds(1));
    const std::size_t uiBefore = MemoryInUseBytes();
    std::this_thread::sleep_for(seconds(10));  // about a hundred attempts
    const std::size_t uiAfter = MemoryInUseBytes();
    blocker.Release();
    TestPeer peer;
    // Succeeds only if the receiver was still retrying and took the port after its release.
    EXPECT_TRUE(peer.Connect(host.Port()));
    testing::internal::GetCapturedStderr();
    // Over about a hundred attempts, 16 KiB allows roughly 160 bytes each.
    EXPECT_LT(uiAfter, uiBefore + 16 * 1024);
}
