// The Lenel model end to end: the built plug-in loaded as a host loads it, a TCP peer on loopback
// sending event lines, and the host's callbacks receiving them.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "tests/receiver/AcceptFailureLog.h"
#include "tests/support/ProcessStatus.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestPeer.h"
#include "tests/support/Wait.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const unsigned int kLost = eMETADATA_EVENT_CONNECTION_LOST;
const unsigned int kRestore = eMETADATA_EVENT_CONNECTION_RESTORE;

std::string EventLine(const std::string& strPanel, const std::string& strDevice, const std::string& strCard = "77")
{
    return "{\"PanelID\":\"" + strPanel + "\",\"DeviceID\":\"" + strDevice + "\",\"CardNumber\":\"" + strCard + "\"}";
}

std::vector<unsigned long long> ChannelsOf(const std::vector<CCallbackRecorder::T_DELIVERY>& vDeliveries)
{
    std::vector<unsigned long long> vIDs;
    for (const CCallbackRecorder::T_DELIVERY& delivery : vDeliveries) {
        vIDs.push_back(delivery.ullChID);
    }
    return vIDs;
}

// A started model with channels A (3, 5), B (3, 6) and C (3, 5), in this order, and a peer.
class LenelEndToEnd : public ::testing::Test {
protected:
    static constexpr unsigned long long kA = 0xA1, kB = 0xB2, kC = 0xC3;

    void SetUp() override
    {
        ASSERT_TRUE(m_host.IsCreated());
        m_host.KeepLines();
        ASSERT_TRUE(m_host.AddChannel(kA, 3, 5));
        ASSERT_TRUE(m_host.AddChannel(kB, 3, 6));
        ASSERT_TRUE(m_host.AddChannel(kC, 3, 5));
    }

    // Starts the model and connects the peer; the receiver's 3601 has arrived on return.
    void StartAndConnectPeer()
    {
        ASSERT_TRUE(m_host.Start());
        ASSERT_TRUE(m_peer.Connect(m_host.Port()));
        ASSERT_TRUE(m_host.WaitForEventCount(2));
    }

    CRecordingHost m_host;
    CTestPeer m_peer;
};

}  // namespace

TEST_F(LenelEndToEnd, DeliversEachLineToTheMatchingChannelsInChannelOrder)
{
    StartAndConnectPeer();
    const std::string strFirst = EventLine("3", "5");
    const std::string strSecond = EventLine("3", "6");
    ASSERT_TRUE(m_peer.Send(strFirst + "\n" + strSecond + "\n"));
    ASSERT_TRUE(m_host.WaitForTotalDeliveries(3));

    const std::vector<CCallbackRecorder::T_DELIVERY> vDeliveries = m_host.KeptDeliveries();
    EXPECT_EQ(ChannelsOf(vDeliveries), (std::vector<unsigned long long> {kA, kC, kB}));
    for (std::size_t i = 0; i < vDeliveries.size(); ++i) {
        const std::string& strLine = i < 2 ? strFirst : strSecond;
        EXPECT_EQ(vDeliveries[i].ullDeviceID, CRecordingHost::kDeviceID);
        EXPECT_EQ(vDeliveries[i].strText, strLine);
        EXPECT_EQ(vDeliveries[i].iLen, static_cast<int>(strLine.size()));
    }
}

TEST_F(LenelEndToEnd, DeliversToADisabledChannel)
{
    ASSERT_TRUE(m_host->SetChannelEnable(kA, false));
    StartAndConnectPeer();
    ASSERT_TRUE(m_peer.Send(EventLine("3", "5") + "\n"));
    ASSERT_TRUE(m_host.WaitForTotalDeliveries(2));
    EXPECT_EQ(ChannelsOf(m_host.KeptDeliveries()), (std::vector<unsigned long long> {kA, kC}));
}

namespace {

std::atomic<int> g_iCallsWithoutUserData {0};

void CountCall(unsigned long long, unsigned long long, const char*, int, void*)
{
    ++g_iCallsWithoutUserData;
}

}  // namespace

TEST_F(LenelEndToEnd, DeliversNothingToACallbackRegisteredWithoutUserData)
{
    ASSERT_TRUE(m_host->RegisterMetadataCallbackFunc(&CountCall, nullptr));
    StartAndConnectPeer();
    ASSERT_TRUE(m_peer.Send(EventLine("3", "5") + "\n"));
    m_peer.Close();
    // The receiver reports the end of the connection only after it has handled the line.
    ASSERT_TRUE(m_host.WaitForEventCount(3));
    EXPECT_EQ(g_iCallsWithoutUserData.load(), 0);
}

namespace {

struct KeyCase {
    const char* szName;
    std::string strLine;
    std::vector<unsigned long long> vChannels;
};

}  // namespace

TEST_F(LenelEndToEnd, FindsTheIdentifiersOnlyInExactQuotedPairs)
{
    const std::string strNul(1, '\0');
    const std::vector<KeyCase> vCases = {
        {"Exact", EventLine("3", "5"), {kA, kC}},
        {"KeysInOtherOrder", "{\"DeviceID\":\"6\",\"PanelID\":\"3\"}", {kB}},
        {"BlankAfterColon", "{\"PanelID\": \"3\",\"DeviceID\":\"5\"}", {}},
        {"BareNumber", "{\"PanelID\":3,\"DeviceID\":\"5\"}", {}},
        {"OtherCase", "{\"panelID\":\"3\",\"DeviceID\":\"5\"}", {}},
        {"FirstOccurrenceCounts", "{\"PanelID\":\"3\",\"PanelID\":\"4\",\"DeviceID\":\"5\"}", {kA, kC}},
        {"LaterOccurrenceIgnored", "{\"PanelID\":\"4\",\"PanelID\":\"3\",\"DeviceID\":\"5\"}", {}},
        {"TrailingLetterCounts", EventLine("3x", "5"), {kA, kC}},
        {"LeadingZeroCounts", EventLine("03", "005"), {kA, kC}},
        {"NegativePanel", EventLine("-3", "5"), {}},
        {"NegativeDevice", EventLine("3", "-5"), {}},
        {"HugeNumberClamps", EventLine("4294967299", "5"), {}},
        {"NoKeysAtAll", "{\"CardNumber\":\"77\"}", {}},
        {"ZeroByteBeforeTheKeys", "{" + strNul + EventLine("3", "5").substr(1), {}},
        {"ZeroByteBetweenTheKeys", "{\"PanelID\":\"3\"," + strNul + "\"DeviceID\":\"5\"}", {}},
        {"ZeroByteAfterTheKeys", EventLine("3", "5") + strNul + "tail", {kA, kC}},
    };
    StartAndConnectPeer();
    std::string strStream;
    std::size_t uiExpected = 0;
    for (const KeyCase& c : vCases) {
        strStream += c.strLine + "\n";
        uiExpected += c.vChannels.size();
    }
    ASSERT_TRUE(m_peer.Send(strStream));
    ASSERT_TRUE(m_host.WaitForTotalDeliveries(uiExpected));
    m_peer.Close();
    ASSERT_TRUE(m_host.WaitForEventCount(3));  // every line handled

    const std::vector<CCallbackRecorder::T_DELIVERY> vDeliveries = m_host.KeptDeliveries();
    for (const KeyCase& c : vCases) {
        std::vector<unsigned long long> vGot;
        for (const CCallbackRecorder::T_DELIVERY& delivery : vDeliveries) {
            if (delivery.strText == c.strLine) {
                vGot.push_back(delivery.ullChID);
                EXPECT_EQ(delivery.iLen, static_cast<int>(c.strLine.size())) << c.szName;
            }
        }
        EXPECT_EQ(vGot, c.vChannels) << c.szName;
    }
    EXPECT_EQ(vDeliveries.size(), uiExpected);
}

TEST_F(LenelEndToEnd, IgnoresAChannelWhoseSettingsAreInAnotherOrder)
{
    ASSERT_TRUE(m_host.SetChannelConfig(kA, {{Lenel::SettingID(Lenel::eChannelDevice), "5"}, {Lenel::SettingID(Lenel::eChannelPanel), "3"}}));
    StartAndConnectPeer();
    ASSERT_TRUE(m_peer.Send(EventLine("3", "5") + "\n"));
    ASSERT_TRUE(m_host.WaitForTotalDeliveries(1));
    m_peer.Close();
    ASSERT_TRUE(m_host.WaitForEventCount(3));
    EXPECT_EQ(ChannelsOf(m_host.KeptDeliveries()), (std::vector<unsigned long long> {kC}));
}

namespace {

// A change of the channels made on the host's thread, then the channels a line (3, 6) reaches.
struct ChannelChangeCase {
    const char* szName;
    std::function<bool(CRecordingHost&)> fnChange;
    std::vector<unsigned long long> vChannels;
};

}  // namespace

// The receiver keeps its own table of the channels; a change that returned before the line was
// sent must reach that line, whatever the receiver did for the lines before it.
TEST_F(LenelEndToEnd, AppliesAChannelChangeMadeJustBeforeALine)
{
    const unsigned long long kD = 0xD4, kE = 0xE5, kSentinel = 0x77;
    static const std::vector<std::pair<std::string, std::string> > kPanelThreeDeviceSix = {
        {Lenel::SettingID(Lenel::eChannelPanel), "3"}, {Lenel::SettingID(Lenel::eChannelDevice), "6"}};
    ASSERT_TRUE(m_host.AddChannel(kSentinel, 7, 7));
    const std::vector<ChannelChangeCase> vCases = {
        {"reconfigured", [](CRecordingHost& host) { return host.SetChannelConfig(kA, kPanelThreeDeviceSix); }, {kA, kB}},
        {"added", [kD](CRecordingHost& host) { return host.AddChannel(kD, 3, 6); }, {kA, kB, kD}},
        {"deleted", [](CRecordingHost& host) { return host->DeleteChannel(host.DeviceID(), kB); },
         {kA, kD}},
        {"renumbered", [kE](CRecordingHost& host) { return host->SetChannelID(host.DeviceID(), 0, kE); },
         {kE, kD}},
    };
    StartAndConnectPeer();
    std::size_t uiSeen = 0;
    for (const ChannelChangeCase& change : vCases) {
        SCOPED_TRACE(change.szName);
        ASSERT_TRUE(change.fnChange(m_host));
        // The sentinel's delivery shows that the line before it has been handled in full.
        ASSERT_TRUE(m_peer.Send(EventLine("3", "6") + "\n" + EventLine("7", "7") + "\n"));
        const std::size_t uiExpected = uiSeen + change.vChannels.size() + 1;
        ASSERT_TRUE(m_host.WaitForTotalDeliveries(uiExpected));
        const std::vector<unsigned long long> vAll = ChannelsOf(m_host.KeptDeliveries());
        ASSERT_EQ(vAll.size(), uiExpected);
        std::vector<unsigned long long> vExpected = change.vChannels;
        vExpected.push_back(kSentinel);
        EXPECT_EQ(std::vector<unsigned long long>(vAll.begin() + static_cast<long>(uiSeen), vAll.end()), vExpected);
        uiSeen = uiExpected;
    }
}

namespace {

// Records through the first recorder, then registers the second one for every call after it.
struct SwitchingCallback {
    IPluginModel2* pModel;
    CCallbackRecorder* pFirst;
    CCallbackRecorder* pNext;

    static void OnMetadata(unsigned long long ullDeviceID, unsigned long long ullChID, const char* sMetadata,
                           int iMetadataLen, void* pData)
    {
        SwitchingCallback* pSwitch = static_cast<SwitchingCallback*>(pData);
        CCallbackRecorder::OnMetadata(ullDeviceID, ullChID, sMetadata, iMetadataLen, pSwitch->pFirst);
        pSwitch->pModel->RegisterMetadataCallbackFunc(&CCallbackRecorder::OnMetadata, pSwitch->pNext);
    }
};

}  // namespace

// One line's calls for all its channels share one hold of the callback lock; the pair is still
// read for each call, so a registration from inside a call already serves the same line's next one.
TEST_F(LenelEndToEnd, RegistrationInsideACallbackServesTheSameLinesNextChannel)
{
    CCallbackRecorder next(m_host.DeviceID());
    next.KeepLines();
    SwitchingCallback switching = {m_host.Get(), &m_host, &next};
    ASSERT_TRUE(m_host->RegisterMetadataCallbackFunc(&SwitchingCallback::OnMetadata, &switching));
    StartAndConnectPeer();
    ASSERT_TRUE(m_peer.Send(EventLine("3", "5") + "\n" + EventLine("3", "5") + "\n"));
    ASSERT_TRUE(next.WaitForTotalDeliveries(3));
    EXPECT_EQ(ChannelsOf(m_host.KeptDeliveries()), (std::vector<unsigned long long> {kA}));
    EXPECT_EQ(ChannelsOf(next.KeptDeliveries()), (std::vector<unsigned long long> {kC, kA, kC}));
    EXPECT_TRUE(m_host.RegisterCallbacks());  // before next goes
}

TEST_F(LenelEndToEnd, ReportsPeerConnectionsFromTheReceiverAndConnectsFromTheWorker)
{
    StartAndConnectPeer();
    m_peer.Close();
    ASSERT_TRUE(m_host.WaitForEventCount(3));
    ASSERT_TRUE(m_host->Disconnect(true));
    ASSERT_TRUE(m_host.WaitForEventCount(4));

    const std::vector<CCallbackRecorder::T_EVENT> vEvents = m_host.Events();
    ASSERT_EQ(m_host.EventIDs(), (std::vector<unsigned int> {kRestore, kRestore, kLost, kLost}));
    for (const CCallbackRecorder::T_EVENT& event : vEvents) {
        EXPECT_EQ(event.ullDeviceID, CRecordingHost::kDeviceID);
    }
    const std::thread::id idWorker = vEvents[0].idThread;
    const std::thread::id idReceiver = vEvents[1].idThread;
    EXPECT_NE(idWorker, idReceiver);
    EXPECT_EQ(vEvents[2].idThread, idReceiver);
    EXPECT_EQ(vEvents[3].idThread, idWorker);
}

TEST_F(LenelEndToEnd, DisconnectWithAPeerConnectedReportsLostTwiceAndClosesThePeer)
{
    StartAndConnectPeer();
    ASSERT_TRUE(m_host->Disconnect(true));
    ASSERT_TRUE(m_host.WaitForEventCount(4));
    EXPECT_EQ(m_host.EventIDs(), (std::vector<unsigned int> {kRestore, kRestore, kLost, kLost}));
    EXPECT_TRUE(m_peer.WaitForClose(5000));
}

// A model that closed its peer leaves the port in TIME_WAIT; the next connect must listen at once.
TEST_F(LenelEndToEnd, ListensAgainRightAfterADisconnectThatClosedAPeer)
{
    StartAndConnectPeer();
    ASSERT_TRUE(m_peer.Send(EventLine("3", "6") + "\n"));
    ASSERT_TRUE(m_host.WaitForTotalDeliveries(1));
    ASSERT_TRUE(m_host->Disconnect(true));
    ASSERT_TRUE(m_peer.WaitForClose(5000));
    ASSERT_TRUE(m_host->Connect(true));

    CTestPeer next;
    ASSERT_TRUE(next.Connect(m_host.Port(), 10000));
    ASSERT_TRUE(next.Send(EventLine("3", "6", "after") + "\n"));
    ASSERT_TRUE(m_host.WaitForTotalDeliveries(2));
    EXPECT_EQ(m_host.KeptDeliveries()[1].strText, EventLine("3", "6", "after"));
}

namespace {

std::size_t OpenDescriptorCount()
{
    return static_cast<std::size_t>(CountProcEntries("fd") - 1);  // the listing's own descriptor
}

bool WaitForOpenDescriptors(std::size_t uiCount)
{
    return WaitUntil([uiCount] { return OpenDescriptorCount() == uiCount; });
}

// Takes every descriptor the process may still open but uiLeaveFree; undone on destruction.
class DescriptorExhaustion {
public:
    explicit DescriptorExhaustion(std::size_t uiLeaveFree = 0)
    {
        getrlimit(RLIMIT_NOFILE, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = static_cast<rlim_t>(HighestOpenDescriptor() + 1);
        setrlimit(RLIMIT_NOFILE, &limit);
        for (int iFd = open("/dev/null", O_RDONLY); iFd >= 0; iFd = open("/dev/null", O_RDONLY)) {
            m_vFillers.push_back(iFd);
        }
        for (; uiLeaveFree > 0 && !m_vFillers.empty(); --uiLeaveFree) {
            close(m_vFillers.back());
            m_vFillers.pop_back();
        }
    }
    ~DescriptorExhaustion()
    {
        for (int iFd : m_vFillers) {
            close(iFd);
        }
        setrlimit(RLIMIT_NOFILE, &m_saved);
    }

private:
    static int HighestOpenDescriptor()
    {
        int iHighest = 2;
        DIR* pDir = opendir("/proc/self/fd");
        for (dirent* pEntry = readdir(pDir); pEntry != nullptr; pEntry = readdir(pDir)) {
            iHighest = std::max(iHighest, atoi(pEntry->d_name));
        }
        closedir(pDir);
        return iHighest;
    }

    rlimit m_saved {};
    std::vector<int> m_vFillers;
};

}  // namespace

// Connects a peer once, so the listener is known to be up, and returns once the receiver has
// closed its side: from then on the process holds only what an idle receiver holds.
class LenelDescriptorShortage : public LenelEndToEnd {
protected:
    void StartIdle()
    {
        ASSERT_TRUE(m_host.Start());
        ASSERT_TRUE(m_peer.Connect(m_host.Port()));
        ASSERT_TRUE(m_host.WaitForEventCount(2));
        const std::size_t uiWithPeer = OpenDescriptorCount();
        m_peer.Close();
        ASSERT_TRUE(WaitForOpenDescriptors(uiWithPeer - 2));
    }
};

TEST_F(LenelDescriptorShortage, PausesAfterAFailedAcceptAndAcceptsOnceDescriptorsAreFree)
{
    StartIdle();
    CTestPeer waiting;
    waiting.Prepare();  // its descriptor is taken before the exhaustion
    testing::internal::CaptureStderr();  // so is the capture's file
    std::size_t uiFailures = 0;
    {
        DescriptorExhaustion exhaustion;
        AcceptFailureLog::Clear();
        ASSERT_TRUE(waiting.Connect(m_host.Port(), 1000));
        const auto vFailures = AcceptFailureLog::WaitForFailures(3, seconds(10));
        uiFailures = vFailures.size();
        ASSERT_GE(vFailures.size(), 3u);
        // Without the pause the accepts fail back to back, microseconds apart.
        EXPECT_GE(vFailures[2] - vFailures[0], milliseconds(190));
    }
    ASSERT_TRUE(waiting.Send(EventLine("3", "6") + "\n"));
    ASSERT_TRUE(m_host.WaitForTotalDeliveries(1));
    // Said once, however often it failed within the minute.
    const std::string strSaid = testing::internal::GetCapturedStderr();
    const std::string strLine = "[LenelReceiver] cannot accept a sender on port " + std::to_string(m_host.Port()) +
                                " (Too many open files)\n";
    EXPECT_EQ(strSaid, strLine) << uiFailures << " failures";
}

TEST_F(LenelDescriptorShortage, ServesASenderAcceptedIntoTheLastFreeDescriptor)
{
    StartIdle();
    CTestPeer waiting;
    waiting.Prepare();
    DescriptorExhaustion exhaustion(1);
    ASSERT_TRUE(waiting.Connect(m_host.Port(), 1000));
    ASSERT_TRUE(waiting.Send(EventLine("3", "6") + "\n"));
    EXPECT_TRUE(m_host.WaitForTotalDeliveries(1));
}

#if !defined(__SANITIZE_ADDRESS__)
namespace {

// In a fresh process (no cached thread stacks): with the address space capped just above what is
// in use (less than a thread's stack above it), no receiver thread can get its stack. Exit code 0: the connect failed and was reported
// as such; 1: connected without a receiver; 2: the model did not connect once the cap was lifted.
void ConnectWithoutRoomForTheReceiverThread()
{
    CRecordingHost host;
    if (!host.IsCreated() || !host.Initialize()) {
        std::exit(3);
    }
    rlimit saved {};
    getrlimit(RLIMIT_AS, &saved);
    rlimit capped = saved;
    capped.rlim_cur = static_cast<rlim_t>(ReadStatusKiB("VmSize:") * 1024 + 128 * 1024);
    setrlimit(RLIMIT_AS, &capped);
    const bool bConnected = host->Connect(true);
    setrlimit(RLIMIT_AS, &saved);
    if (bConnected) {
        std::exit(1);
    }
    std::exit(host->Connect(true) ? 0 : 2);
}

}  // namespace
#endif

TEST(LenelConnectModel, FailsWhenTheReceiverThreadCannotStart)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's runtime cannot live under a tight address-space cap";
#else
    if (!AddressSpaceCapRefusesMappings()) {
        GTEST_SKIP() << kAddressSpaceCapIgnored;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ConnectWithoutRoomForTheReceiverThread(), ::testing::ExitedWithCode(0), "");
#endif
}

namespace {

// Counts a callback's calls in its user data.
void CountCallIn(unsigned long long, unsigned long long, const char*, int, void* pData)
{
    static_cast<std::atomic<unsigned long>*>(pData)->fetch_add(1);
}

}  // namespace

// The callback lock is held for a run of received lines, not for as long as lines keep coming:
// a host thread's registrations go through while a peer floods, and the calls go on.
TEST_F(LenelEndToEnd, RegistrationsOnAHostThreadGoThroughWhileAPeerFloods)
{
    std::atomic<unsigned long> aulCalls[2] = {{0}, {0}};
    ASSERT_TRUE(m_host->RegisterMetadataCallbackFunc(&CountCallIn, &aulCalls[0]));
    StartAndConnectPeer();
    std::atomic<bool> bFlooding {true};
    std::thread flood([&] {
        const auto deadline = std::chrono::steady_clock::now() + seconds(60);
        while (bFlooding && std::chrono::steady_clock::now() < deadline && m_peer.SendLines(2000)) {
        }
    });
    ASSERT_TRUE(WaitUntil([&] { return aulCalls[0].load() > 0; }));
    for (int i = 1; i <= 20; ++i) {
        // Counted from the registration on: a call made before it still counted for the other.
        std::atomic<unsigned long>& aulRegistered = aulCalls[i % 2];
        ASSERT_TRUE(m_host->RegisterMetadataCallbackFunc(&CountCallIn, &aulRegistered));
        const unsigned long ulBefore = aulRegistered.load();
        EXPECT_TRUE(WaitUntil([&] { return aulRegistered.load() > ulBefore; })) << i;
    }
    const bool bStillFlooding = bFlooding.exchange(false);
    flood.join();
    EXPECT_TRUE(bStillFlooding);
    EXPECT_GT(aulCalls[1].load(), 0u);
    EXPECT_TRUE(m_host.RegisterCallbacks());
}
