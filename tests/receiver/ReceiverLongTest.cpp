// The receiver's time limits and its memory over long runs, end to end through the built plug-in.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/PortBlocker.h"
#include "tests/support/ProcessStatus.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestPeer.h"
#include "tests/support/Wait.h"

namespace {

using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

const unsigned int kLost = eMETADATA_EVENT_CONNECTION_LOST;
const unsigned int kRestore = eMETADATA_EVENT_CONNECTION_RESTORE;
const unsigned long long kChannel = 0xC1;
const std::string kEventLine = "{\"PanelID\":\"3\",\"DeviceID\":\"5\"}";

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class LenelLongRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_host.IsCreated());
        m_host.KeepLines();
        ASSERT_TRUE(m_host.AddChannel(kChannel, 3, 5));
        ASSERT_TRUE(m_host.Start());
    }

    void ConnectPeer(CTestPeer& peer, std::size_t uiEventsAfter)
    {
        ASSERT_TRUE(peer.Connect(m_host.Port()));
        ASSERT_TRUE(m_host.WaitForEventCount(uiEventsAfter));
    }

    CRecordingHost m_host;
    CTestPeer m_peer;
};

}  // namespace

TEST_F(LenelLongRun, KeepAliveLinesKeepAnIdlePeerConnected)
{
    ConnectPeer(m_peer, 2);
    for (int i = 0; i < 3; ++i) {
        std::this_thread::sleep_for(seconds(8));
        ASSERT_TRUE(m_peer.Send("{}\n"));
    }
    ASSERT_TRUE(m_peer.Send(kEventLine + "\n"));
    ASSERT_TRUE(m_host.WaitForTotalDeliveries(1));
    EXPECT_EQ(m_host.EventIDs(), (std::vector<unsigned int> {kRestore, kRestore}));
    EXPECT_TRUE(m_host.KeptDeliveries()[0].strText == kEventLine);
}

// An over-long line is discarded, but its sender is alive: its line feed restarts the 15 s.
TEST_F(LenelLongRun, ADiscardedOverLongLineKeepsThePeerConnected)
{
    ConnectPeer(m_peer, 2);
    ASSERT_TRUE(m_peer.Send(kEventLine + "\n"));
    ASSERT_TRUE(m_host.WaitForTotalDeliveries(1));
    std::this_thread::sleep_for(seconds(8));
    ASSERT_TRUE(m_peer.Send(std::string(3 * 512 * 1024, 'X') + "\n"));
    std::this_thread::sleep_for(seconds(10));
    ASSERT_TRUE(m_peer.Send(kEventLine + "\n"));
    EXPECT_TRUE(m_host.WaitForTotalDeliveries(2));
    EXPECT_EQ(m_host.EventIDs(), (std::vector<unsigned int> {kRestore, kRestore}));
}

TEST_F(LenelLongRun, ClosesAPeerThatSendsBytesButNoLineFor15Seconds)
{
    ConnectPeer(m_peer, 2);
    const Clock::time_point start = Clock::now();
    bool bClosed = false;
    while (!bClosed && SecondsSince(start) < 25.0) {
        bClosed = !m_peer.Send("x") || m_peer.WaitForClose(500);
    }
    EXPECT_TRUE(bClosed);
    EXPECT_GT(SecondsSince(start), 14.9);
    EXPECT_TRUE(m_host.KeptDeliveries().empty());
}

namespace {

// Callbacks that only count, so the test's own records do not blur the model's memory figures.
struct CallCounters {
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
    bool WaitForEvents(unsigned int uiCount) const
    {
        return WaitUntil([this, uiCount] { return uiEvents.load() >= uiCount; });
    }
};

}  // namespace

TEST_F(LenelLongRun, ManyPeerConnectionsInARowDoNotGrowMemory)
{
    CallCounters counters;
    ASSERT_TRUE(m_host->RegisterMetadataCallbackFunc(&CallCounters::OnMetadata, &counters));
    ASSERT_TRUE(m_host->RegisterEventCallbackFunc(&CallCounters::OnEvent, &counters));
    auto serveOnePeer = [&] {
        const unsigned int uiEventsAfter = counters.uiEvents.load() + 2;
        CTestPeer peer;
        ASSERT_TRUE(peer.Connect(m_host.Port()));
        ASSERT_TRUE(peer.Send(kEventLine + "\n"));
        peer.Close();
        ASSERT_TRUE(counters.WaitForEvents(uiEventsAfter));  // accepted, served and closed
    };
    for (int i = 0; i < 100; ++i) {
        serveOnePeer();
    }
    const std::size_t uiBefore = MemoryInUseBytes();
    for (int i = 0; i < 3000; ++i) {
        serveOnePeer();
    }
    const std::size_t uiAfter = MemoryInUseBytes();
    EXPECT_EQ(counters.uiDeliveries.load(), 3100u);
    EXPECT_LT(uiAfter, uiBefore + 64 * 1024);
    // The host's own recorder takes the events of the shutdown, which outlives the counters.
    EXPECT_TRUE(m_host.RegisterCallbacks());
}

TEST(LenelPortHeldElsewhere, RetryingForManySecondsDoesNotGrowMemory)
{
    CRecordingHost host;
    ASSERT_TRUE(host.IsCreated());
    CPortBlocker blocker(host.Port());
    ASSERT_TRUE(blocker.IsHolding());
    testing::internal::CaptureStderr();
    ASSERT_TRUE(host.Start());
    std::this_thread::sleep_for(seconds(1));
    const std::size_t uiBefore = MemoryInUseBytes();
    std::this_thread::sleep_for(seconds(10));  // about a hundred attempts
    const std::size_t uiAfter = MemoryInUseBytes();
    blocker.Free();
    CTestPeer peer;
    EXPECT_TRUE(peer.Connect(host.Port()));
    testing::internal::GetCapturedStderr();
    EXPECT_LT(uiAfter, uiBefore + 16 * 1024);
}
