// A host that calls back into the model from inside its callbacks, and several models in one
// process. The callbacks run on the model's own threads, so nothing called from there may wait
// for those threads.
#include <chrono>
#include <memory>
#include <ostream>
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

const unsigned long long kChannelA = 0xA1;
const unsigned long long kChannelSpare = 0x5A;
// Searched for in the captured stderr when Uninitialize is called from a callback.
const char kAssertionLine[] = "## ASSERT fail:";

long long MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The hooks call back into the model on every line and event while a peer is sending. The test
// passes only if none of those calls blocks, loses a line of channel A or puts lines out of order.
TEST(FaultReentrantHost, CallsIntoTheModelFromItsCallbacksWhileLinesStream)
{
    ASSERT_TRUE(CPluginLibrary::Instance().IsLoaded()) << CPluginLibrary::Instance().LoadError();
    const long lRssBeforeKiB = RssKiB();
    const uint32_t uiLines = Scaled(5000, 5000, 500);
    // The counters are declared outside the model's block because the hooks hold references to
    // them until the model is gone.
    CShared<uint32_t> uiMetadataCalls(0);
    CShared<uint32_t> uiEventCalls(0);
    {
        CRecordingHost model;
        ASSERT_TRUE(model.AddChannel(kChannelA, 3, 5));
        model.SetMetadataHook([&](unsigned long long ullChID, const char* sText, int iLen) {
            uint32_t uiConn = 0;
            uint32_t uiSeq = 0;
            // Lines delivered to the spare channel stop here. Without this they would add to the
            // count, which must equal the lines sent, and would change the channels once more.
            if (ullChID != kChannelA || !CSequenceChecker::ParseLine(sText, iLen, &uiConn, &uiSeq)) {
                return;
            }
            unsigned int uiCount = 0;
            model->GetChannelCount(model.DeviceID(), &uiCount);
            // The spare channel exists during every other line: it gets those, after channel A.
            if (uiSeq % 2 == 0) {
                model.AddChannel(kChannelSpare, 3, 5);
            } else {
                model->DeleteChannel(model.DeviceID(), kChannelSpare);
            }
            // Writes the same panel and device again, so the settings are replaced during delivery
            // while channel A must still receive each line.
            model.ConfigureChannel(kChannelA, 3, 5);
            // Registers the callbacks again from inside one of them; with 5000 lines this happens
            // 50 times, at 0, 100 and so on up to 4900.
            if (uiSeq % 100 == 0) {
                model.RegisterCallbacks();
            }
            uiMetadataCalls.Add(1);
        });
        model.SetEventHook([&](unsigned int) {
            unsigned int uiCount = 0;
            EMetadataStatus eStatus = eMETADATA_STATUS_DISCONNECT;
            model->GetChannelCount(model.DeviceID(), &uiCount);
            model->GetStatus(&eStatus);
            model.RegisterCallbacks();
            uiEventCalls.Add(1);
        });
        // Bound works in milliseconds and the watchdog in seconds, hence the division. It is
        // declared after the model and so ends before the model is destroyed.
        CWatchdog watchdog(Bound(60000) / 1000, "a host calling back into the model");
        ASSERT_TRUE(model.Start());
        CTestPeer peer(1);
        ASSERT_TRUE(peer.Connect(model.Port(), Bound(3000)));
        ASSERT_TRUE(peer.SendLines(uiLines));
        ASSERT_TRUE(model.WaitForDeliveries(kChannelA, uiLines, Bound(30000)));
        peer.Close();
        // Called from the test's own thread, where Stop may wait for the model's threads and must
        // succeed.
        ASSERT_TRUE(model.Stop());

        const CSequenceChecker::T_REPORT report = model.Report(kChannelA);
        EXPECT_TRUE(IsClean(report)) << Describe(report);
        // InOrder gives the next number expected from connection 1, which equals the line count
        // when none is missing.
        EXPECT_EQ(uiLines, model.InOrder(kChannelA, 1));
        const CSequenceChecker::T_REPORT spare = model.Report(kChannelSpare);
        // The spare channel exists for only part of the stream, so gaps are expected, but the
        // order must hold.
        EXPECT_TRUE(IsOrderedSubset(spare)) << Describe(spare);
        EXPECT_GT(spare.ullLines, 0u);
        EXPECT_EQ(uiLines, uiMetadataCalls.Get());
        EXPECT_GE(uiEventCalls.Get(), 4u) << "connect, peer accepted, peer lost, disconnect";
    }
    // Measured after the inner block, when the model has been destroyed and its memory given back.
    EXPECT_LE(RssKiB() - lRssBeforeKiB, MemoryMarginKiB());
}

// Which callback calls the waiting operation, and which operation it calls.
enum E_TRIGGER { eTriggerMetadata, eTriggerPeerAccepted, eTriggerConnected };
enum E_CALL { eCallDisconnect, eCallConnect, eCallUninitialize };

struct T_BLOCKING_CASE {
    E_TRIGGER eTrigger;
    E_CALL eCall;
};

// The enum values index these arrays, so a new trigger or call must be added at the same position
// in both places. Example: eCallConnect with eTriggerMetadata gives "ConnectFromMetadata".
std::string CaseText(const T_BLOCKING_CASE& blockingCase)
{
    static const char* const sTriggers[] = {"FromMetadata", "FromPeerAccepted", "FromConnected"};
    static const char* const sCalls[] = {"Disconnect", "Connect", "Uninitialize"};
    return std::string(sCalls[blockingCase.eCall]) + sTriggers[blockingCase.eTrigger];
}

std::string CaseName(const testing::TestParamInfo<T_BLOCKING_CASE>& info)
{
    return CaseText(info.param);
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the type's namespace;
// failures then show the case's name instead of its bytes.
void PrintTo(const T_BLOCKING_CASE& blockingCase, std::ostream* pStream)
{
    *pStream << CaseText(blockingCase);
}

// The metadata callback runs on the receiver; "peer accepted" (the second 3601) on the receiver;
// "connected" (the first 3601) on the worker. Each waiting call must queue and answer at once.
class FaultBlockingCall : public CFaultTest, public testing::WithParamInterface<T_BLOCKING_CASE> {
protected:
    // Both hooks are installed for every case and compare their own trigger with the parameter, so
    // only the wanted callback makes the call.
    void SetUp() override
    {
        CFaultTest::SetUp();
        ASSERT_TRUE(m_model.IsCreated());
        ASSERT_TRUE(m_model.AddChannel(kChannelA, 3, 5));
        m_model.SetMetadataHook([this](unsigned long long, const char*, int) {
            if (GetParam().eTrigger == eTriggerMetadata) {
                CallOnce();
            }
        });
        m_model.SetEventHook([this](unsigned int uiEventID) {
            if (uiEventID != eMETADATA_EVENT_CONNECTION_RESTORE) {
                return;
            }
            // The same event reports the model's own connection and an accepted peer. Only the
            // count tells them apart: the first is the model's, the second the peer's, and later
            // ones are ignored.
            const int iRestore = m_iRestores.Add(1);
            if ((GetParam().eTrigger == eTriggerConnected && iRestore == 1) ||
                (GetParam().eTrigger == eTriggerPeerAccepted && iRestore == 2)) {
                CallOnce();
            }
        });
    }

    // Stops the model first, since its threads use this fixture through the hooks, and then lets
    // the base class measure memory. The inner block ends the watchdog once Stop has returned.
    void TearDown() override
    {
        {
            CWatchdog watchdog(Bound(15000) / 1000, "stopping the model after the callback's call");
            EXPECT_TRUE(m_model.Stop());
        }
        m_peer.Close();
        CFaultTest::TearDown();
    }

    void CallOnce()
    {
        // The flag is set before the call is made, so an event raised by the call itself, or a
        // further line, cannot start a second one.
        if (m_bFired.Exchange(true)) {
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        switch (GetParam().eCall) {
        case eCallDisconnect:
            m_bResult.Set(m_model->Disconnect(true));
            break;
        case eCallConnect:
            m_bResult.Set(m_model->Connect(true));
            break;
        case eCallUninitialize:
            m_bResult.Set(m_model->Uninitialize());
            break;
        }
        m_llCallMS.Set(MillisecondsSince(start));
        // Set last, because the test waits for this flag and then reads the result and the
        // duration.
        m_bCalled.Set(true);
    }

    // Lines still flow after the call: the model was neither stopped nor wedged by it.
    void ExpectStillServing()
    {
        // In the cases triggered by "connected" no peer has been opened yet, so it is opened here.
        if (!m_peer.IsOpen()) {
            ASSERT_TRUE(m_peer.Connect(m_model.Port(), Bound(3000)));
        }
        ASSERT_TRUE(m_peer.SendLines(10));
        // Sent counts the triggering line as well: after a metadata trigger the total is 1 + 10 =
        // 11, otherwise 10.
        ASSERT_TRUE(m_model.WaitForDeliveries(kChannelA, m_peer.Sent(), Bound(3000)));
        const CSequenceChecker::T_REPORT report = m_model.Report(kChannelA);
        EXPECT_TRUE(IsClean(report)) << Describe(report);
        EXPECT_EQ(m_peer.Sent(), m_model.InOrder(kChannelA, 1));
        EXPECT_EQ(eMETADATA_STATUS_CONNECTED, m_model.Status());
    }

    // Members are destroyed in reverse order, so the flags below go before the model; the hooks
    // use them, which is why TearDown has to stop the model first.
    CRecordingHost m_model;
    CTestPeer m_peer{1};
    CShared<int> m_iRestores{0};
    CShared<bool> m_bFired{false};
    CShared<bool> m_bCalled{false};
    CShared<bool> m_bResult{false};
    CShared<long long> m_llCallMS{0};
};

TEST_P(FaultBlockingCall, AnswersAtOnceAndTakesEffectLater)
{
    // Capturing starts before any callback can run, so the assertion text of a refused
    // Uninitialize is caught. Until the capture ends the checks are EXPECT, since an ASSERT would
    // leave the test with stderr still redirected.
    testing::internal::CaptureStderr();
    bool bCalled = false;
    {
        CWatchdog watchdog(Bound(15000) / 1000, CaseText(GetParam()));
        EXPECT_TRUE(m_model.Initialize());
        // The result is not checked, because in some cases the hook makes its own call while this
        // one may still be running.
        m_model->Connect(true);
        // The "connected" trigger comes from Connect itself and needs no peer.
        if (GetParam().eTrigger != eTriggerConnected) {
            EXPECT_TRUE(m_peer.Connect(m_model.Port(), Bound(3000)));
        }
        if (GetParam().eTrigger == eTriggerMetadata) {
            EXPECT_TRUE(m_peer.SendLines(1));
        }
        // Kept in a variable and asserted later, so that stderr is restored first.
        bCalled = WaitUntil([this] { return m_bCalled.Get(); }, Bound(5000));
    }
    const std::string strStderr = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bCalled) << "the callback did not come";
    EXPECT_LE(m_llCallMS.Get(), Bound(1000)) << "the call waited for the thread it runs on";

    switch (GetParam().eCall) {
    case eCallDisconnect:
        EXPECT_FALSE(m_bResult.Get()) << "the model is not yet disconnected when the call answers";
        EXPECT_TRUE(m_model.WaitForStatus(eMETADATA_STATUS_DISCONNECT, Bound(3000)));
        // Leaves time for a reconnection to show itself before the status is read again.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(eMETADATA_STATUS_DISCONNECT, m_model.Status()) << "the disconnect disarms reconnection";
        break;
    case eCallConnect:
        // The answer of Connect is left open here; what counts is that lines keep arriving.
        ExpectStillServing();
        break;
    case eCallUninitialize:
        // Uninitialize cannot wait for the thread it is called on, so it must refuse, write the
        // assertion line and leave the model working.
        EXPECT_FALSE(m_bResult.Get());
        EXPECT_NE(std::string::npos, strStderr.find(kAssertionLine)) << strStderr;
        ExpectStillServing();
        break;
    }
}

// All nine pairs of three triggers and three calls.
INSTANTIATE_TEST_SUITE_P(Callbacks, FaultBlockingCall,
                         testing::Values(T_BLOCKING_CASE{eTriggerMetadata, eCallDisconnect},
                                         T_BLOCKING_CASE{eTriggerMetadata, eCallConnect},
                                         T_BLOCKING_CASE{eTriggerMetadata, eCallUninitialize},
                                         T_BLOCKING_CASE{eTriggerPeerAccepted, eCallDisconnect},
                                         T_BLOCKING_CASE{eTriggerPeerAccepted, eCallConnect},
                                         T_BLOCKING_CASE{eTriggerPeerAccepted, eCallUninitialize},
                                         T_BLOCKING_CASE{eTriggerConnected, eCallDisconnect},
                                         T_BLOCKING_CASE{eTriggerConnected, eCallConnect},
                                         T_BLOCKING_CASE{eTriggerConnected, eCallUninitialize}),
                         CaseName);

// Four models run side by side in one process. Their channels use the same panel and device
// numbers, so a line that reached the wrong model would be delivered there and show up in its
// counts.
TEST(FaultSeveralModels, EachModelServesOnlyItsOwnPortAndChannel)
{
    ASSERT_TRUE(CPluginLibrary::Instance().IsLoaded()) << CPluginLibrary::Instance().LoadError();
    const long lRssBeforeKiB = RssKiB();
    const int kModels = 4;
    const uint32_t uiLines = Scaled(20000, 20000, 1000);
    {
        std::vector<std::unique_ptr<CRecordingHost>> vModels;
        for (int i = 0; i < kModels; ++i) {
            // Each model has a device ID of its own, which lets WrongDeviceIDs count callbacks
            // that carry another model's.
            vModels.emplace_back(new CRecordingHost(0x100 + i));
            ASSERT_TRUE(vModels.back()->AddChannel(0x1000 + i, 3, 5));
            ASSERT_TRUE(vModels.back()->Start());
            for (int j = 0; j < i; ++j) {
                ASSERT_NE(vModels[j]->Port(), vModels.back()->Port());
            }
        }
        std::vector<std::thread> vPeers;
        CShared<int> iFailedPeers(0);
        for (int i = 0; i < kModels; ++i) {
            // The index is captured by value because the loop changes it; the rest may be captured
            // by reference since the threads are joined in this block.
            vPeers.emplace_back([&, i] {
                CTestPeer peer(static_cast<uint32_t>(i + 1));
                if (!peer.Connect(vModels[i]->Port(), Bound(3000)) || !peer.SendLines(uiLines)) {
                    // A fatal assertion would only leave this lambda, so failures are counted here
                    // and asserted after the join.
                    iFailedPeers.Add(1);
                }
            });
        }
        for (std::thread& peer : vPeers) {
            peer.join();
        }
        ASSERT_EQ(0, iFailedPeers.Get());
        for (int i = 0; i < kModels; ++i) {
            CRecordingHost& model = *vModels[i];
            const unsigned long long ullChannel = 0x1000 + i;
            ASSERT_TRUE(model.WaitForDeliveries(ullChannel, uiLines, Bound(30000))) << "model " << i;
            const CSequenceChecker::T_REPORT report = model.Report(ullChannel);
            EXPECT_TRUE(IsClean(report)) << "model " << i << ": " << Describe(report);
            EXPECT_EQ(uiLines, model.InOrder(ullChannel, static_cast<uint32_t>(i + 1)));
            // Each peer has its own number, i + 1, so a second number in a channel's log means
            // that a line came from another model's peer.
            EXPECT_EQ(1u, model.Connections(ullChannel).size()) << "model " << i << " got another model's peer";
            EXPECT_EQ(1u, model.ChannelCounts().size()) << "model " << i << " delivered to a foreign channel";
            EXPECT_EQ(0u, model.WrongDeviceIDs());
        }
        CWatchdog watchdog(Bound(30000) / 1000, "stopping several models");
        for (std::unique_ptr<CRecordingHost>& pModel : vModels) {
            EXPECT_TRUE(pModel->Stop());
        }
    }
    EXPECT_LE(RssKiB() - lRssBeforeKiB, MemoryMarginKiB());
}

}  // namespace
