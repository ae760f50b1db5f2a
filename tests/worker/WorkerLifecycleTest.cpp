// Status transitions, the results of Connect and Disconnect, the worker's events and the
// Initialize/Uninitialize life cycle.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/worker/WorkerTestModel.h"

namespace {

const int kGenerousMS = 3000;

class WorkerLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Model.SetDeviceID(kTestDeviceID);
        m_Model.RegisterEventCallbackFunc(&CEventLog::Record, &m_Log);
    }

    // Nothing more arrives within a few passes.
    void ExpectNoFurtherEvents(std::size_t uiCount)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(350));
        EXPECT_EQ(m_Log.Events().size(), uiCount);
    }

    CEventLog m_Log;
    CWorkerTestModel m_Model;
};

TEST_F(WorkerLifecycle, SyncConnectConnectsAndRaisesRestoreOnceWithDeviceIDAndUserData)
{
    ASSERT_TRUE(m_Model.Initialize());
    EXPECT_TRUE(m_Model.Connect(true));
    EXPECT_EQ(m_Model.Status(), eMETADATA_STATUS_CONNECTED);
    ASSERT_TRUE(m_Log.WaitForCount(1, kGenerousMS));
    const T_RECORDED_EVENT event = m_Log.Events()[0];
    EXPECT_EQ(event.ullDeviceID, kTestDeviceID);
    EXPECT_EQ(event.uiEventID, 3601u);
    EXPECT_EQ(event.pData, &m_Log);

    EXPECT_TRUE(m_Model.Connect(true));
    EXPECT_EQ(m_Model.m_iConnectCalls, 1);
    ExpectNoFurtherEvents(1);
}

TEST_F(WorkerLifecycle, AsyncConnectReturnsTrueAndConnectsOnALaterPass)
{
    ASSERT_TRUE(m_Model.Initialize());
    EXPECT_TRUE(m_Model.Connect(false));
    EXPECT_TRUE(WaitUntil([this] { return m_Model.Status() == eMETADATA_STATUS_CONNECTED; }, kGenerousMS));
    EXPECT_TRUE(m_Log.WaitForCount(1, kGenerousMS));
}

TEST_F(WorkerLifecycle, StatusIsConnectingWhileConnectModelRuns)
{
    ASSERT_TRUE(m_Model.Initialize());
    m_Model.m_ConnectGate.Close();
    m_Model.Connect(false);
    ASSERT_TRUE(m_Model.m_ConnectGate.WaitForArrival(kGenerousMS));
    EXPECT_EQ(m_Model.Status(), eMETADATA_STATUS_CONNECTING);
    m_Model.m_ConnectGate.Open();
    EXPECT_TRUE(WaitUntil([this] { return m_Model.Status() == eMETADATA_STATUS_CONNECTED; }, kGenerousMS));
}

TEST_F(WorkerLifecycle, FailedConnectReturnsFalseRaisesNothingAndArmsReconnection)
{
    m_Model.SetConnectOutcome(CWorkerTestModel::eConnectFails);
    ASSERT_TRUE(m_Model.Initialize());
    EXPECT_FALSE(m_Model.Connect(true));
    EXPECT_EQ(m_Model.Status(), eMETADATA_STATUS_DISCONNECT);
    EXPECT_TRUE(m_Model.IsReconnectArmed());
    ExpectNoFurtherEvents(0);
}

TEST_F(WorkerLifecycle, SyncDisconnectDisconnectsRaisesLostAndDisarmsReconnection)
{
    ASSERT_TRUE(m_Model.Initialize());
    ASSERT_TRUE(m_Model.Connect(true));
    EXPECT_TRUE(m_Model.Disconnect(true));
    EXPECT_EQ(m_Model.Status(), eMETADATA_STATUS_DISCONNECT);
    EXPECT_FALSE(m_Model.IsReconnectArmed());
    ASSERT_TRUE(m_Log.WaitForCount(2, kGenerousMS));
    const T_RECORDED_EVENT lost = m_Log.Events()[1];
    EXPECT_EQ(lost.uiEventID, 3600u);
    EXPECT_EQ(lost.ullDeviceID, kTestDeviceID);
    EXPECT_EQ(lost.pData, &m_Log);

    EXPECT_TRUE(m_Model.Disconnect(true));
    EXPECT_EQ(m_Model.m_iDisconnectCalls, 1);
    ExpectNoFurtherEvents(2);
}

TEST_F(WorkerLifecycle, FailedDisconnectModelStillEndsDisconnected)
{
    m_Model.SetDisconnectResult(false);
    ASSERT_TRUE(m_Model.Initialize());
    ASSERT_TRUE(m_Model.Connect(true));
    EXPECT_TRUE(m_Model.Disconnect(true));
    EXPECT_EQ(m_Model.Status(), eMETADATA_STATUS_DISCONNECT);
}

TEST_F(WorkerLifecycle, RequestsAreHandledInTheOrderQueued)
{
    ASSERT_TRUE(m_Model.Initialize());
    m_Model.Connect(false);
    m_Model.Disconnect(false);
    m_Model.Connect(false);
    ASSERT_TRUE(m_Log.WaitForCount(3, kGenerousMS));
    EXPECT_EQ(m_Log.IDs(), (std::vector<unsigned int>{3601u, 3600u, 3601u}));
}

TEST_F(WorkerLifecycle, SecondInitializeWritesAssertionLineAndStartsNothing)
{
    ASSERT_TRUE(m_Model.Initialize());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(m_Model.Initialize());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(kAssertionLinePrefix), std::string::npos);
    EXPECT_EQ(m_Model.m_iInitialCalls, 1);

    // One worker only: one stop ends it, and the model is then uninitialized.
    EXPECT_TRUE(m_Model.Uninitialize());
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(m_Model.Uninitialize());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(kAssertionLinePrefix), std::string::npos);
    EXPECT_EQ(m_Model.m_iUninitialCalls, 1);
}

TEST_F(WorkerLifecycle, UninitializeWithoutInitializeWritesAssertionLineAndReturnsTrue)
{
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(m_Model.Uninitialize());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(kAssertionLinePrefix), std::string::npos);
    EXPECT_EQ(m_Model.m_iUninitialCalls, 0);
}

TEST_F(WorkerLifecycle, InitializeFailsWhenInitialModelFails)
{
    m_Model.SetInitialResult(false);
    EXPECT_FALSE(m_Model.Initialize());
    EXPECT_FALSE(m_Model.Connect(true));  // no worker: answers at once
}

TEST_F(WorkerLifecycle, UninitializeOnConnectedModelDisconnectsWithLostEvent)
{
    ASSERT_TRUE(m_Model.Initialize());
    ASSERT_TRUE(m_Model.Connect(true));
    EXPECT_TRUE(m_Model.Uninitialize());
    EXPECT_EQ(m_Model.Status(), eMETADATA_STATUS_DISCONNECT);
    EXPECT_EQ(m_Model.m_iDisconnectCalls, 1);
    EXPECT_EQ(m_Model.m_iUninitialCalls, 1);
    EXPECT_EQ(m_Log.IDs(), (std::vector<unsigned int>{3601u, 3600u}));
}

TEST_F(WorkerLifecycle, ModelCanBeInitializedAgainAfterUninitialize)
{
    ASSERT_TRUE(m_Model.Initialize());
    ASSERT_TRUE(m_Model.Uninitialize());
    ASSERT_TRUE(m_Model.Initialize());
    EXPECT_TRUE(m_Model.Connect(true));
}

// Without a worker nobody would answer a waiting request.
TEST_F(WorkerLifecycle, SyncRequestsWithoutWorkerAnswerAtOnceAndStayQueued)
{
    EXPECT_FALSE(m_Model.Connect(true));
    EXPECT_TRUE(m_Model.Disconnect(true));
    EXPECT_EQ(m_Model.QueuedRequests(), 2u);

    ASSERT_TRUE(m_Model.Initialize());
    ASSERT_TRUE(m_Log.WaitForCount(2, kGenerousMS));
    EXPECT_EQ(m_Log.IDs(), (std::vector<unsigned int>{3601u, 3600u}));
    ASSERT_TRUE(m_Model.Uninitialize());

    EXPECT_FALSE(m_Model.Connect(true));
    EXPECT_EQ(m_Model.Status(), eMETADATA_STATUS_DISCONNECT);
}

// A waiting Connect on one host thread while another uninitializes is released, whichever of
// the two the worker sees first, and the model ends disconnected.
TEST_F(WorkerLifecycle, WaitingConnectIsReleasedWhenWorkerStops)
{
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(m_Model.Initialize());
        std::future<bool> connected = std::async(std::launch::async, [this] { return m_Model.Connect(true); });
        std::this_thread::sleep_for(std::chrono::milliseconds(i * 12));
        EXPECT_TRUE(m_Model.Uninitialize());
        ASSERT_EQ(connected.wait_for(std::chrono::milliseconds(kGenerousMS)), std::future_status::ready);
        connected.get();
        EXPECT_EQ(m_Model.Status(), eMETADATA_STATUS_DISCONNECT);
    }
    EXPECT_EQ(m_Model.m_iConnectCalls, m_Model.m_iDisconnectCalls);
}

// A connect taken in the same pass as the stop is undone on the worker before it ends.
TEST_F(WorkerLifecycle, UninitializeRightAfterAsyncConnectNeverLeavesModelConnected)
{
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(m_Model.Initialize());
        m_Model.Connect(false);
        std::this_thread::sleep_for(std::chrono::milliseconds(i * 10));
        EXPECT_TRUE(m_Model.Uninitialize());
        EXPECT_EQ(m_Model.Status(), eMETADATA_STATUS_DISCONNECT);
        EXPECT_EQ(m_Model.m_iConnectCalls, m_Model.m_iDisconnectCalls);
    }
    std::size_t uiRestored = 0, uiLost = 0;
    for (unsigned int uiID : m_Log.IDs()) {
        (uiID == 3601u ? uiRestored : uiLost) += 1;
    }
    EXPECT_EQ(uiRestored, uiLost);
}

// A connect queued but not yet handled when the model is uninitialized must not connect the
// model after a later Initialize, when nobody asked for it.
TEST_F(WorkerLifecycle, InitializeAfterUninitializeDoesNotCarryOutAConnectQueuedBefore)
{
    ASSERT_TRUE(m_Model.Initialize());
    ASSERT_TRUE(m_Model.Connect(true));
    ASSERT_TRUE(m_Model.Disconnect(true));
    m_Model.Connect(false);
    EXPECT_TRUE(m_Model.Uninitialize());
    const int iConnectCalls = m_Model.m_iConnectCalls;
    EXPECT_EQ(m_Model.QueuedRequests(), 0u);
    ASSERT_TRUE(m_Model.Initialize());
    std::this_thread::sleep_for(std::chrono::milliseconds(350));  // a few passes
    EXPECT_EQ(m_Model.m_iConnectCalls, iConnectCalls);
    EXPECT_EQ(m_Model.Status(), eMETADATA_STATUS_DISCONNECT);
    EXPECT_TRUE(m_Model.Uninitialize());
}

// A waiting Connect whose request Uninitialize withdrew answers false at once, even while the
// worker is still busy with an earlier connect that will succeed.
TEST_F(WorkerLifecycle, WaitingConnectWithdrawnByUninitializeAnswersFalse)
{
    ASSERT_TRUE(m_Model.Initialize());
    ::testing::internal::CaptureStderr();
    m_Model.m_ConnectGate.Close();
    m_Model.Connect(false);
    ASSERT_TRUE(m_Model.m_ConnectGate.WaitForArrival(kGenerousMS));
    std::future<bool> connected = std::async(std::launch::async, [this] { return m_Model.Connect(true); });
    ASSERT_TRUE(WaitUntil([this] { return m_Model.QueuedRequests() == 1; }, kGenerousMS));
    std::future<bool> uninitialized = std::async(std::launch::async, [this] { return m_Model.Uninitialize(); });
    ASSERT_EQ(connected.wait_for(std::chrono::milliseconds(kGenerousMS)), std::future_status::ready);
    m_Model.m_ConnectGate.Open();
    EXPECT_FALSE(connected.get());
    EXPECT_TRUE(uninitialized.get());
    EXPECT_EQ(m_Model.Status(), eMETADATA_STATUS_DISCONNECT);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// A Connect made while Uninitialize is under way, after it withdrew the queued connects, is
// withdrawn as well: nothing stays queued and reconnection stays disarmed, so a later Initialize
// connects only when asked. The worker is held in ConnectModel, which holds Uninitialize in its
// disconnect, past the withdrawal, while the Connect comes in.
TEST_F(WorkerLifecycle, ConnectDuringUninitializeLeavesNothingForALaterInitialize)
{
    for (bool bSync : {true, false}) {
        ASSERT_TRUE(m_Model.Initialize());
        m_Model.m_ConnectGate.Close();
        m_Model.Connect(false);
        ASSERT_TRUE(m_Model.m_ConnectGate.WaitForArrival(kGenerousMS));
        std::future<bool> uninitialized = std::async(std::launch::async, [this] { return m_Model.Uninitialize(); });
        ASSERT_TRUE(WaitUntil([this] { return m_Model.QueuedRequests() == 1; }, kGenerousMS));  // its disconnect
        std::future<bool> connected =
            std::async(std::launch::async, [this, bSync] { return m_Model.Connect(bSync); });
        ASSERT_TRUE(WaitUntil(
            [&] {
                return m_Model.QueuedRequests() == 2 ||
                       connected.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
            },
            kGenerousMS));
        m_Model.m_ConnectGate.Open();
        EXPECT_TRUE(uninitialized.get());
        ASSERT_EQ(connected.wait_for(std::chrono::milliseconds(kGenerousMS)), std::future_status::ready);
        EXPECT_EQ(connected.get(), !bSync) << "bSync " << bSync;
        EXPECT_FALSE(m_Model.IsReconnectArmed()) << "bSync " << bSync;
        EXPECT_EQ(m_Model.QueuedRequests(), 0u) << "bSync " << bSync;

        const int iConnectCalls = m_Model.m_iConnectCalls;
        ASSERT_TRUE(m_Model.Initialize());
        ASSERT_TRUE(m_Model.Disconnect(true));  // handled after anything queued before it
        EXPECT_EQ(m_Model.m_iConnectCalls, iConnectCalls) << "bSync " << bSync;
        EXPECT_TRUE(m_Model.Uninitialize());
    }
}

TEST_F(WorkerLifecycle, UninitializeDisarmsReconnection)
{
    m_Model.SetConnectOutcome(CWorkerTestModel::eConnectFails);
    ASSERT_TRUE(m_Model.Initialize());
    ASSERT_FALSE(m_Model.Connect(true));
    ASSERT_TRUE(m_Model.IsReconnectArmed());
    EXPECT_TRUE(m_Model.Uninitialize());
    EXPECT_FALSE(m_Model.IsReconnectArmed());
}

// An exception out of a hook must not end the worker thread (it would end the host process).
TEST_F(WorkerLifecycle, ThrowingConnectModelIsDroppedAndWorkerGoesOn)
{
    m_Model.SetConnectOutcome(CWorkerTestModel::eConnectThrows);
    ASSERT_TRUE(m_Model.Initialize());
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(m_Model.Connect(true));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(kAssertionLinePrefix), std::string::npos);
    EXPECT_EQ(m_Model.Status(), eMETADATA_STATUS_DISCONNECT);

    m_Model.SetConnectOutcome(CWorkerTestModel::eConnectSucceeds);
    EXPECT_TRUE(m_Model.Connect(true));
}

}  // namespace
