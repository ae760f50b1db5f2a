// The plug-in under load and over time: a flood of lines, silent peers, long series of peer
// connections and of model cycles, channels changed during a flood, and the lost-connection line.
// At the end the suite prints its figures.
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MetadataModelBase/ConnectionMarkers.h"
#include "tests/fault/FaultTest.h"
#include "tests/support/FreePort.h"
#include "tests/support/PluginLibrary.h"
#include "tests/support/PortBlocker.h"
#include "tests/support/ProcessStatus.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/SequenceChecker.h"
#include "tests/support/TestPeer.h"

namespace {

// Each case plays a whole host: a CRecordingHost starts a model and records what comes back
// through the callbacks, a CTestPeer sends numbered lines over TCP, and the case compares the two
// by sequence report, delivery count and event order. Bound stretches the waits and Scaled cuts
// the counts, so the same cases run in the slow builds. Threads that a case starts share their
// flags through CShared or a mutex, and they are joined before the final reports are read.
// Process-wide counters gather figures across the cases for the summary at the end.
const unsigned long long kChannelA = 0xA1;      // panel 3, device 5
const unsigned long long kChannelB = 0xB2;      // panel 3, device 5
const unsigned long long kChannelOther = 0xC3;  // panel 3, device 6
const unsigned int kLost = eMETADATA_EVENT_CONNECTION_LOST;
const unsigned int kRestore = eMETADATA_EVENT_CONNECTION_RESTORE;

// Uses the steady clock, so a change of the system time can't distort the silence and reconnect
// windows measured with it.
double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Prints the figures of everything the process ran, once its tests are done.
class CFaultSummary : public testing::Environment {
public:
    // Runs once after the last test, so the process-wide counters are final. VmHWM is the kernel's
    // high-water mark, so one reading here covers the whole run. Model cycles are just what the
    // cases pass to AddCycles: 200 + 200 + 500 = 900 in a full plain run.
    void TearDown() override
    {
        std::printf("[fault summary] lines delivered to the host: %llu; peer connections: %llu; model cycles: %llu; "
                    "peak resident memory: %ld KiB%s\n",
                    static_cast<unsigned long long>(CRecordingHost::DeliveryCount()),
                    static_cast<unsigned long long>(CTestPeer::ConnectionCount()),
                    static_cast<unsigned long long>(CycleCount()), ReadStatusKiB("VmHWM:"),
                    IsUnderValgrind() ? " (under valgrind, reduced counts)"
                                      : (IsUnderAsan() ? " (AddressSanitizer build, reduced counts)" : ""));
        std::fflush(stdout);
    }
};

// The pointer is not read again: the variable exists so that its initialiser registers the
// environment before the tests run. GoogleTest takes ownership and deletes the object, so it must
// not be deleted here.
testing::Environment* const g_pSummary = testing::AddGlobalTestEnvironment(new CFaultSummary);

// A and B name the same panel and device, so each line counts once on both. The third channel
// differs in the device alone and shows that lines are matched on it.
TEST(FaultFlood, MillionsOfLinesFromOnePeerArriveCompleteAndInOrder)
{
    // A plain TEST has no fixture behind it, so the case itself turns a library that did not load
    // into a readable failure before it uses a model.
    ASSERT_TRUE(CPluginLibrary::Instance().IsLoaded()) << CPluginLibrary::Instance().LoadError();
    // 10 million lines in the plain build; the sanitizer build runs several times slower.
    const uint32_t uiLines = Scaled(10000000, 2000000, 20000);
    // One percent of the flood: 100,000 of 10,000,000 lines in the plain build, 200 of 20,000
    // under valgrind.
    const uint32_t uiWarmUp = uiLines / 100;
    CRecordingHost model;
    ASSERT_TRUE(model.AddChannel(kChannelA, 3, 5));
    ASSERT_TRUE(model.AddChannel(kChannelB, 3, 5));
    ASSERT_TRUE(model.AddChannel(kChannelOther, 3, 6));
    ASSERT_TRUE(model.Start());

    CTestPeer peer(1);
    ASSERT_TRUE(peer.Connect(model.Port(), Bound(3000)));
    CShared<bool> bSent(false);
    const auto start = std::chrono::steady_clock::now();
    // Sending runs on its own thread so that this one can wait for deliveries and sample memory
    // while the flood is still under way.
    std::thread sender([&] { bSent.Set(peer.SendLines(uiLines)); });
    ASSERT_TRUE(model.WaitForDeliveries(kChannelB, uiWarmUp, Bound(30000)));
    // The baseline is read after the warm-up, so buffers and first allocations don't count as
    // growth. What remains is memory that rises with the number of lines.
    const long lRssWarmKiB = RssKiB();
    bool bDelivered = false;
    long lPeakKiB = 0;
    {
        // The sampler lives just for the main part of the flood, and its peak is copied out before
        // the block ends and destroys it.
        CRssSampler sampler;
        bDelivered = model.WaitForDeliveries(kChannelB, uiLines, Bound(240000));
        lPeakKiB = sampler.PeakKiB();
    }
    // Read before the join and the close, so it spans the first send to the last delivery, warm-up
    // included.
    const double dSeconds = SecondsSince(start);
    // Joined before the results are asserted: a failed ASSERT returns from the case at once, and
    // destroying a std::thread that is still joinable ends the process. This is why bSent and
    // bDelivered are kept in variables.
    sender.join();
    peer.Close();
    ASSERT_TRUE(bSent.Get());
    ASSERT_TRUE(bDelivered) << model.Deliveries(kChannelB) << " of " << uiLines << " lines arrived";
    EXPECT_TRUE(model.Stop());

    for (unsigned long long ullChannel : {kChannelA, kChannelB}) {
        const CSequenceChecker::T_REPORT report = model.Report(ullChannel);
        EXPECT_TRUE(IsClean(report)) << Describe(report);
        EXPECT_EQ(uiLines, model.InOrder(ullChannel, 1));
        // InOrder counts the lines of connection 1, Deliveries whatever reached the channel. With
        // both equal to uiLines, a repeated or foreign line has no room: one repeat would give
        // uiLines + 1.
        EXPECT_EQ(uiLines, model.Deliveries(ullChannel));
    }
    EXPECT_EQ(0u, model.Deliveries(kChannelOther));
    EXPECT_LE(lPeakKiB - lRssWarmKiB, MemoryMarginKiB()) << "memory grew during the flood";
    std::printf("[flood] %u lines to each of 2 channels in %.1f s; resident memory %ld KiB warm, %ld KiB peak\n",
                uiLines, dSeconds, lRssWarmKiB, lPeakKiB);
}

// Starts the model with channel A and has the peer's first lines reach it.
void ServeFirstLines(CRecordingHost& model, CTestPeer& peer, uint32_t uiLines)
{
    // A failed ASSERT leaves just this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well. The model must be fresh, because the wait below compares with the channel's
    // total count.
    ASSERT_TRUE(model.AddChannel(kChannelA, 3, 5));
    ASSERT_TRUE(model.Start());
    ASSERT_TRUE(peer.Connect(model.Port(), Bound(3000)));
    ASSERT_TRUE(peer.SendLines(uiLines));
    ASSERT_TRUE(model.WaitForDeliveries(kChannelA, uiLines, Bound(3000)));
}

// A peer that goes silent after a complete line, or in the middle of one.
class FaultSilentPeer : public CFaultTest, public testing::WithParamInterface<bool> {
};

// The silence is measured twice, when the peer sees its connection close and when the host gets
// the event. Then a second peer proves that the model still listens and that no fragment of the
// first peer's line is left over.
TEST_P(FaultSilentPeer, IsDisconnectedBetween15And17SecondsAfterItsLastLine)
{
    const bool bMidLine = GetParam();
    CRecordingHost model;
    CTestPeer peer(1);
    ASSERT_NO_FATAL_FAILURE(ServeFirstLines(model, peer, 3));
    // The clock starts once the lines have been delivered, slightly after the last one was
    // received. The measured silence is therefore a little short of the real one, which the lower
    // limit of 14.9 instead of 15 allows for.
    const auto lastLine = std::chrono::steady_clock::now();
    if (bMidLine) {
        ASSERT_TRUE(peer.Send(CSequenceChecker::MakeLine(1, 3).substr(0, 25)));
    }
    // The peer sees its connection end, and the host hears of it, within the window.
    ASSERT_TRUE(peer.WaitForClose(17000 + Bound(3000)));
    const double dClosed = SecondsSince(lastLine);
    ASSERT_TRUE(model.WaitForEvents(eMETADATA_EVENT_CONNECTION_LOST, 1, Bound(3000)));
    const double dReported = SecondsSince(lastLine);
    for (double dSilence : {dClosed, dReported}) {
        EXPECT_GE(dSilence, 14.9);
        EXPECT_LE(dSilence, 17.0 + Bound(2000) / 1000.0);
    }

    CTestPeer next(2);
    ASSERT_TRUE(next.Connect(model.Port(), Bound(3000)));
    ASSERT_TRUE(next.SendLines(3));
    ASSERT_TRUE(model.WaitForDeliveries(kChannelA, 6, Bound(3000)));
    ASSERT_TRUE(model.WaitForEventCount(4, Bound(3000)));
    // In order: the worker's restore for the connect, the receiver's for the first peer, one lost
    // when that peer is dropped, and a restore for the second peer. A single lost shows that the
    // model itself stayed connected.
    EXPECT_EQ(model.EventIDs(), (std::vector<unsigned int> {kRestore, kRestore, kLost, kRestore}));
    const CSequenceChecker::T_REPORT report = model.Report(kChannelA);
    EXPECT_TRUE(IsClean(report)) << Describe(report);
    EXPECT_EQ(3u, model.InOrder(kChannelA, 1));
    EXPECT_EQ(6u, model.Deliveries(kChannelA));
    EXPECT_TRUE(model.Stop());
}

INSTANTIATE_TEST_SUITE_P(Silences, FaultSilentPeer, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("MidLine") : std::string("AfterLine");
                         });

class FaultPeerSeries : public CFaultTest {
};

// The peers come strictly one after another: the next connects only after the end of the previous
// one was reported. The thread count is compared while the model is still connected, so a thread
// left over per peer would show.
TEST_F(FaultPeerSeries, ThousandPeerConnectionsInARowAreEachServed)
{
    const uint32_t uiPeers = Scaled(1000, 1000, 100);
    const uint32_t uiLinesEach = 5;
    CRecordingHost model;
    ASSERT_TRUE(model.AddChannel(kChannelA, 3, 5));
    ASSERT_TRUE(model.Start());
    CWatchdog watchdog(Bound(240000) / 1000, "a thousand peer connections");
    // Taken after the watchdog, which has a thread of its own, and with the model connected. The
    // later count is made in the same state, so the two can be compared directly.
    const int iThreadsConnected = CountThreads();
    for (uint32_t i = 1; i <= uiPeers; ++i) {
        CTestPeer peer(i);
        ASSERT_TRUE(peer.Connect(model.Port(), Bound(3000))) << "peer " << i;
        ASSERT_TRUE(peer.SendLines(uiLinesEach)) << "peer " << i;
        peer.Close();
        // The count is cumulative. The model is not disconnected inside the loop, so the i-th lost
        // event belongs to the i-th peer.
        ASSERT_TRUE(model.WaitForEvents(eMETADATA_EVENT_CONNECTION_LOST, i, Bound(5000))) << "peer " << i;
    }
    ASSERT_TRUE(model.WaitForDeliveries(kChannelA, uiPeers * uiLinesEach, Bound(5000)));
    EXPECT_EQ(iThreadsConnected, CountThreads());
    EXPECT_TRUE(model.Stop());

    const CSequenceChecker::T_REPORT report = model.Report(kChannelA);
    EXPECT_TRUE(IsClean(report)) << Describe(report);
    const std::map<uint32_t, uint32_t> mapConnections = model.Connections(kChannelA);
    // The map has one entry per connection number seen, so its size shows that no peer was missed,
    // and the loop below that each had its 5 lines: 5000 in all for 1000 peers.
    EXPECT_EQ(uiPeers, mapConnections.size());
    for (const auto& connection : mapConnections) {
        EXPECT_EQ(uiLinesEach, connection.second) << "peer " << connection.first;
    }
    // The receiver's pair for every peer, the worker's pair for the connect and the disconnect.
    EXPECT_EQ(uiPeers + 1, model.EventCount(eMETADATA_EVENT_CONNECTION_RESTORE));
    EXPECT_EQ(uiPeers + 1, model.EventCount(eMETADATA_EVENT_CONNECTION_LOST));
}

// Keeps a peer connected and sending whenever the model listens; every connection starts a new
// number, so the host can check what arrived of each.
class CBusyPeer {
public:
    explicit CBusyPeer(uint16_t usPort) : m_bStop(false), m_thread([this, usPort] { Run(usPort); }) {}
    ~CBusyPeer() { Stop(); }

    // May be called twice: after the first join the thread is no longer joinable, so the
    // destructor's call does nothing more. The flag is looked at between blocks and between
    // connection attempts, not inside them.
    void Stop()
    {
        m_bStop.Set(true);
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }

    // Hands out a copy made under the lock. The figures are final only after Stop, since the
    // thread keeps updating them until then.
    std::map<uint32_t, uint32_t> Sent()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_mapSent;
    }

private:
    void Run(uint16_t usPort)
    {
        for (uint32_t uiConn = 1; !m_bStop.Get(); ++uiConn) {
            CTestPeer peer(uiConn);
            // The short time-out brings the loop back to the stop flag while the model is not
            // listening. A failed attempt also uses up a number, so numbers can have gaps but are
            // not used twice.
            if (!peer.Connect(usPort, 100)) {
                continue;
            }
            while (!m_bStop.Get() && peer.SendLines(50)) {
                Note(peer);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Notes the count once more after a block has failed, so lines of that block that the
            // peer counted as sent are included. With an older figure, more lines could seem to
            // arrive than were sent.
            Note(peer);
        }
    }

    void Note(const CTestPeer& peer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Stores the peer's running total, not an increment, so noting the same state twice
        // changes nothing.
        m_mapSent[peer.Conn()] = peer.Sent();
    }

    CShared<bool> m_bStop;
    std::mutex m_mutex;
    std::map<uint32_t, uint32_t> m_mapSent;
    // Must stay the last member: members are initialised in the order of declaration, and the
    // thread uses the flag, the mutex and the map as soon as it starts.
    std::thread m_thread;
};

class FaultConnectCycles : public CFaultTest, public testing::WithParamInterface<bool> {
};

TEST_P(FaultConnectCycles, TwoHundredConnectDisconnectCyclesLeaveNothingBehind)
{
    const bool bWithPeer = GetParam();
    const uint32_t uiCycles = Scaled(200, 200, 20);
    CRecordingHost model;
    ASSERT_TRUE(model.AddChannel(kChannelA, 3, 5));
    ASSERT_TRUE(model.Initialize());
    // Counted with the model initialized but not connected, and before the busy peer adds its own
    // thread. The comparison after the loop needs that same state.
    const int iThreadsIdle = CountThreads();
    std::unique_ptr<CBusyPeer> pPeer(bWithPeer ? new CBusyPeer(model.Port()) : nullptr);
    for (uint32_t i = 0; i < uiCycles; ++i) {
        // A new watchdog for each cycle, so a single hanging cycle is caught without a limit on
        // the whole series.
        CWatchdog watchdog(Bound(20000) / 1000, "a connect and disconnect cycle");
        const uint64_t ullBefore = model.Deliveries(kChannelA);
        ASSERT_TRUE(model->Connect(true)) << "cycle " << i;
        if (bWithPeer) {
            // Deliveries add up over the cycles, so one more than before the connect proves that a
            // peer was served in this very cycle.
            ASSERT_TRUE(model.WaitForDeliveries(kChannelA, ullBefore + 1, Bound(5000))) << "cycle " << i;
        }
        ASSERT_TRUE(model->Disconnect(true)) << "cycle " << i;
    }
    AddCycles(uiCycles);
    std::map<uint32_t, uint32_t> mapSent;
    if (pPeer) {
        // Stopping joins the peer's thread. This makes its figures final and takes the thread out
        // of the count compared below.
        pPeer->Stop();
        mapSent = pPeer->Sent();
    }
    EXPECT_TRUE(WaitUntil([&] { return CountThreads() == iThreadsIdle; }, Bound(3000)))
        << CountThreads() << " threads, " << iThreadsIdle << " before";
    ASSERT_TRUE(model.WaitForEvents(eMETADATA_EVENT_CONNECTION_LOST, model.EventCount(eMETADATA_EVENT_CONNECTION_RESTORE),
                                    Bound(3000)));
    EXPECT_EQ(model.EventCount(eMETADATA_EVENT_CONNECTION_RESTORE), model.EventCount(eMETADATA_EVENT_CONNECTION_LOST));
    // The worker reports each connect, which gives at least one restore per cycle; peers that were
    // served add theirs on top.
    EXPECT_GE(model.EventCount(eMETADATA_EVENT_CONNECTION_RESTORE), uiCycles);
    EXPECT_TRUE(model.Uninitialize());

    // Lines still in flight at a disconnect are dropped with the connection: of each peer
    // connection a first part arrives, in order, and nothing arrives twice.
    const CSequenceChecker::T_REPORT report = model.Report(kChannelA);
    EXPECT_TRUE(IsClean(report)) << Describe(report);
    const std::map<uint32_t, uint32_t> mapArrived = model.Connections(kChannelA);
    for (const auto& connection : mapArrived) {
        // A number the peer did not note is inserted with 0 by operator[], so lines from an
        // unknown connection fail here too.
        EXPECT_LE(connection.second, mapSent[connection.first]) << "peer connection " << connection.first;
    }
    if (bWithPeer) {
        // A disconnect ends the peer's connection and the next one has a new number, so 200 served
        // cycles leave at least 200 numbers.
        EXPECT_GE(mapArrived.size(), uiCycles) << "a peer was served in every cycle";
    }
}

INSTANTIATE_TEST_SUITE_P(Peers, FaultConnectCycles, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("WithPeerSending") : std::string("WithoutPeer");
                         });

// Five host threads, each with its own models one after another: 500 model lifetimes in all.
class FaultModelLifetimes : public CFaultTest {
};

TEST_F(FaultModelLifetimes, FiveHundredModelLifetimesLeaveNothingBehind)
{
    const int kHostThreads = 5;
    const uint32_t uiCyclesEach = Scaled(100, 100, 5);
    CWatchdog watchdog(Bound(280000) / 1000, "five hundred model lifetimes");
    // The watchdog's thread is already running and still runs at the comparison below, so it
    // cancels out.
    const int iThreadsBefore = CountThreads();
    CShared<uint32_t> uiFailures(0);
    std::vector<std::thread> vHosts;
    for (int iHost = 0; iHost < kHostThreads; ++iHost) {
        // iHost is captured by value because the loop goes on changing it while the threads run.
        vHosts.emplace_back([&, iHost] {
            for (uint32_t i = 0; i < uiCyclesEach; ++i) {
                // Gives each model its own device ID: host 0 uses 0x1000 to 0x1063 and host 1
                // starts at 0x2000. The ranges stay apart as long as a host runs fewer than 0x1000
                // cycles.
                CRecordingHost model(0x1000 * (iHost + 1) + i);
                // Results are gathered in bOk and counted, because a failed ASSERT in here would
                // leave the lambda without stopping the case.
                bool bOk = model.AddChannel(kChannelA, 3, 5) && model.Start();
                // Every tenth lifetime also serves a peer, so each one is a working model.
                if (bOk && i % 10 == 0) {
                    CTestPeer peer(i + 1);
                    bOk = peer.Connect(model.Port(), Bound(3000)) && peer.SendLines(3) &&
                          model.WaitForDeliveries(kChannelA, 3, Bound(3000)) && IsClean(model.Report(kChannelA));
                }
                // Uninitialize stands first so that it runs even when an earlier step failed; with
                // the operands swapped, && would skip it.
                bOk = model.Uninitialize() && bOk;
                uiFailures.Add(bOk ? 0 : 1);
            }
        });
    }
    for (std::thread& host : vHosts) {
        host.join();
    }
    AddCycles(kHostThreads * uiCyclesEach);
    EXPECT_EQ(0u, uiFailures.Get());
    // A joined thread may still show in /proc for a moment (under emulation, notably).
    EXPECT_TRUE(WaitUntil([&] { return CountThreads() == iThreadsBefore; }, Bound(3000)))
        << CountThreads() << " threads, " << iThreadsBefore << " before: threads were left running";
}

// Host threads add, delete and reconfigure channels while one peer floods: the stable channel
// gets every line, the changing ones an ordered part of them.
class FaultChannelChurn : public CFaultTest {
};

TEST_F(FaultChannelChurn, HostThreadsChangeChannelsDuringAFlood)
{
    const uint32_t uiLines = Scaled(2000000, 500000, 10000);
    const unsigned long long kChannelAdded = 0xD4;
    const unsigned long long kChannelSwitched = 0xE5;
    CRecordingHost model;
    ASSERT_TRUE(model.AddChannel(kChannelA, 3, 5));
    ASSERT_TRUE(model.AddChannel(kChannelSwitched, 3, 5));
    ASSERT_TRUE(model.Start());

    CShared<bool> bStop(false);
    CShared<uint64_t> ullChanges(0);
    auto churn = [&](const std::function<void(uint64_t)>& fnChange) {
        // fnChange is captured by copy because the parameter is gone once churn returns. The flag
        // and the counter are captured by reference and outlive the threads, which are joined
        // below.
        return std::thread([&, fnChange] {
            for (uint64_t i = 0; !bStop.Get(); ++i) {
                fnChange(i);
                ullChanges.Add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
    };
    std::vector<std::thread> vHosts;
    vHosts.push_back(churn([&](uint64_t i) {
        // Strictly alternates on one thread: cycle 0 adds the channel, cycle 1 deletes it, cycle 2
        // adds it again.
        if (i % 2 == 0) {
            model.AddChannel(kChannelAdded, 3, 5);
        } else {
            model->DeleteChannel(model.DeviceID(), kChannelAdded);
        }
    }));
    // Starts by moving the channel away from device 5, where its lines stop, and then switches
    // back on each odd cycle.
    vHosts.push_back(churn([&](uint64_t i) { model.ConfigureChannel(kChannelSwitched, 3, i % 2 == 0 ? 6 : 5); }));
    vHosts.push_back(churn([&](uint64_t) {
        // Sets the values the channel already has. This must not cost it a line, which the
        // in-order count after the flood checks.
        model.ConfigureChannel(kChannelA, 3, 5);
        unsigned int uiCount = 0;
        unsigned int uiIndex = 0;
        model->GetChannelCount(model.DeviceID(), &uiCount);
        model->GetChannelIndex(model.DeviceID(), kChannelA, &uiIndex);
    }));

    CTestPeer peer(1);
    ASSERT_TRUE(peer.Connect(model.Port(), Bound(3000)));
    CShared<bool> bSent(false);
    std::thread sender([&] { bSent.Set(peer.SendLines(uiLines)); });
    // The changes go on until the stable channel has its last line; only then is the stop flag set
    // and the host threads joined.
    const bool bDelivered = model.WaitForDeliveries(kChannelA, uiLines, Bound(240000));
    sender.join();
    bStop.Set(true);
    for (std::thread& host : vHosts) {
        host.join();
    }
    ASSERT_TRUE(bSent.Get());
    ASSERT_TRUE(bDelivered) << model.Deliveries(kChannelA) << " of " << uiLines;
    EXPECT_TRUE(model.Stop());

    const CSequenceChecker::T_REPORT report = model.Report(kChannelA);
    EXPECT_TRUE(IsClean(report)) << Describe(report);
    EXPECT_EQ(uiLines, model.InOrder(kChannelA, 1));
    for (unsigned long long ullChannel : {kChannelAdded, kChannelSwitched}) {
        const CSequenceChecker::T_REPORT part = model.Report(ullChannel);
        // These channels miss the lines sent while they were deleted or on device 6, so gaps are
        // accepted here, unlike on channel A.
        EXPECT_TRUE(IsOrderedSubset(part)) << Describe(part);
        EXPECT_LE(part.ullLines, uiLines);
    }
    std::printf("[channel churn] %u lines, %llu channel changes meanwhile\n", uiLines,
                static_cast<unsigned long long>(ullChanges.Get()));
}

class FaultLostConnectionLine : public CFaultTest {
};

TEST_F(FaultLostConnectionLine, DisconnectsAndModelConnectsAgainAfterTenSeconds)
{
    CRecordingHost model;
    CTestPeer peer(1);
    ASSERT_NO_FATAL_FAILURE(ServeFirstLines(model, peer, 10));
    // Taken before the marker is sent, so the measured time includes the disconnect and can be
    // checked against the full ten seconds.
    const auto marker = std::chrono::steady_clock::now();
    ASSERT_TRUE(peer.Send(std::string(kConnectionLostMarker) + "\n"));
    EXPECT_TRUE(peer.WaitForClose(Bound(5000)));
    // This wait has to come first: the model is still connected when the marker goes out, so
    // waiting for the connected status alone could succeed before anything has happened.
    ASSERT_TRUE(model.WaitForStatus(eMETADATA_STATUS_DISCONNECT, Bound(3000)));
    ASSERT_TRUE(model.WaitForStatus(eMETADATA_STATUS_CONNECTED, 10000 + Bound(3000)));
    // The first two restores came from the start and the first peer, so the third is the worker's
    // for the new connect. The next peer brings the fourth.
    ASSERT_TRUE(model.WaitForEvents(eMETADATA_EVENT_CONNECTION_RESTORE, 3, Bound(3000)));
    EXPECT_GT(SecondsSince(marker), 10.0);
    peer.Close();

    CTestPeer next(2);
    ASSERT_TRUE(next.Connect(model.Port(), Bound(3000)));
    ASSERT_TRUE(next.SendLines(10));
    ASSERT_TRUE(model.WaitForDeliveries(kChannelA, 20, Bound(3000)));
    // The receiver and the worker each report the end; the worker, then the receiver, the return.
    ASSERT_TRUE(model.WaitForEventCount(6, Bound(3000)));
    EXPECT_EQ(model.EventIDs(),
              (std::vector<unsigned int> {kRestore, kRestore, kLost, kLost, kRestore, kRestore}));
    const CSequenceChecker::T_REPORT report = model.Report(kChannelA);
    EXPECT_TRUE(IsClean(report)) << Describe(report) << " (the marker line is never delivered)";
    EXPECT_EQ(20u, model.Deliveries(kChannelA));
    EXPECT_TRUE(model.Stop());
}

}  // namespace
