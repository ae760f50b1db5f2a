// Automatic reconnection, which only fires more than 10000 ms after it was armed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "MetadataModelBase/ConnectionMarkers.h"
#include "tests/worker/WorkerTestModel.h"

namespace {

// The two waits bracket the 10000 ms interval: after 9000 ms a retry must not have happened, after
// 14000 ms it must have, which leaves the worker 4000 ms of slack.
const int kShortOfIntervalMS = 9000;
const int kPastIntervalMS = 14000;

class WorkerReconnect : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Model.SetDeviceID(kTestDeviceID);
        m_Model.RegisterEventCallbackFunc(&CEventLog::Record, &m_Log);
    }

    static void Sleep(int iMS) { std::this_thread::sleep_for(std::chrono::milliseconds(iMS)); }

    bool WaitForConnectCalls(int iCount, int iTimeoutMS)
    {
        return WaitUntil([this, iCount] { return m_Model.m_iConnectCalls >= iCount; }, iTimeoutMS);
    }

    // Declared before the model so that it is destroyed after it: the model's destructor may still
    // end a running worker, whose events are recorded here.
    CEventLog m_Log;
    CWorkerTestModel m_Model;
};

TEST_F(WorkerReconnect, FailedConnectIsRetriedOnlyAfterTheInterval)
{
    m_Model.SetConnectOutcome(CWorkerTestModel::eConnectFails);
    ASSERT_TRUE(m_Model.Initialize());
    ASSERT_FALSE(m_Model.Connect(true));
    m_Model.SetConnectOutcome(CWorkerTestModel::eConnectSucceeds);

    Sleep(kShortOfIntervalMS);
    EXPECT_EQ(m_Model.m_iConnectCalls, 1);
    // Waits only the remaining 14000 - 9000 = 5000 ms, since the sleep above already used up the
    // rest.
    ASSERT_TRUE(WaitForConnectCalls(2, kPastIntervalMS - kShortOfIntervalMS));
    ASSERT_TRUE(m_Log.WaitForCount(1, 3000));
    // The failed first attempt raises no event, so the single 3601 belongs to the retry.
    EXPECT_EQ(m_Log.IDs(), std::vector<unsigned int>{3601u});
    EXPECT_EQ(m_Model.Status(), eMETADATA_STATUS_CONNECTED);
}

TEST_F(WorkerReconnect, LostMarkerDisconnectsAndReconnectsAfterTheInterval)
{
    ASSERT_TRUE(m_Model.Initialize());
    ASSERT_TRUE(m_Model.Connect(true));
    CMetadataModelBase1::DataCallback(kConnectionLostMarker, sizeof(kConnectionLostMarker) - 1, &m_Model);
    // Both the connect and the loss must be reported before the sleep starts, or the count below
    // could be read before the marker was handled.
    ASSERT_TRUE(m_Log.WaitForCount(2, 3000));

    Sleep(kShortOfIntervalMS);
    EXPECT_EQ(m_Model.m_iConnectCalls, 1);
    ASSERT_TRUE(m_Log.WaitForCount(3, kPastIntervalMS - kShortOfIntervalMS));
    EXPECT_EQ(m_Log.IDs(), (std::vector<unsigned int>{3601u, 3600u, 3601u}));
    EXPECT_EQ(m_Model.m_iConnectCalls, 2);
}

TEST_F(WorkerReconnect, HostDisconnectWinsOverLateLostMarker)
{
    ASSERT_TRUE(m_Model.Initialize());
    ASSERT_TRUE(m_Model.Connect(true));
    ASSERT_TRUE(m_Model.Disconnect(true));
    CMetadataModelBase1::DataCallback(kConnectionLostMarker, sizeof(kConnectionLostMarker) - 1, &m_Model);

    // A missing reconnect can only be shown by waiting out the whole interval; one armed by the
    // late marker would raise the count to 2.
    Sleep(kPastIntervalMS);
    EXPECT_EQ(m_Model.m_iConnectCalls, 1);
    EXPECT_EQ(m_Model.Status(), eMETADATA_STATUS_DISCONNECT);
}

TEST_F(WorkerReconnect, InitializeAfterUninitializeDoesNotReconnectUnasked)
{
    m_Model.SetConnectOutcome(CWorkerTestModel::eConnectFails);
    ASSERT_TRUE(m_Model.Initialize());
    ASSERT_FALSE(m_Model.Connect(true));
    // The failed connect leaves a retry pending, as the first test shows; it must not survive into
    // the next Initialize.
    ASSERT_TRUE(m_Model.Uninitialize());
    ASSERT_TRUE(m_Model.Initialize());

    Sleep(kPastIntervalMS);
    EXPECT_EQ(m_Model.m_iConnectCalls, 1);
}

}  // namespace
