// The receiving thread's entry points: received text, the lost-connection marker and the
// peer connection markers.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "MetadataModelBase/ConnectionMarkers.h"
#include "tests/worker/WorkerTestModel.h"

namespace {

const int kGenerousMS = 3000;
const char* const kLostMarker = kConnectionLostMarker;
const char* const kRestoreMarker = kConnectionRestoreMarker;

// The tests call the static entry points directly, so the test thread plays the receiving thread.
// Distribution and marker events happen inside that call and can be checked right after it, even
// with no worker. A disconnect caused by a lost marker is only queued there, so tests that need it
// carried out start the worker through ConnectModel first.
class WorkerMarkers : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Model.SetDeviceID(kTestDeviceID);
        m_Model.RegisterEventCallbackFunc(&CEventLog::Record, &m_Log);
    }

    void ConnectModel()
    {
        ASSERT_TRUE(m_Model.Initialize());
        ASSERT_TRUE(m_Model.Connect(true));
        // Waiting for the restore event makes it the first entry in m_Log before a test sends a
        // marker; later counts include it.
        ASSERT_TRUE(m_Log.WaitForCount(1, kGenerousMS));
    }

    static void Data(CWorkerTestModel& model, const std::string& strText)
    {
        CMetadataModelBase1::DataCallback(strText.c_str(), static_cast<int>(strText.size()), &model);
    }

    // A heap copy exactly as long as the text, so that reading past it is caught.
    static std::unique_ptr<char[]> ExactCopy(const std::string& strText)
    {
        // The terminating null is copied too: "##" takes three bytes, and an access beyond the
        // third lies outside the allocation.
        std::unique_ptr<char[]> pCopy(new char[strText.size() + 1]);
        std::memcpy(pCopy.get(), strText.c_str(), strText.size() + 1);
        return pCopy;
    }

    // Declared before m_Model and so destroyed after it, because the model is given this log's
    // address as user data.
    CEventLog m_Log;
    CWorkerTestModel m_Model;
};

TEST_F(WorkerMarkers, LostMarkerDisconnectsWithoutDistributingAndArmsReconnection)
{
    ConnectModel();
    Data(m_Model, kLostMarker);
    // The worker raises the lost event later, on its own thread; two events are the restore from
    // ConnectModel plus this one.
    ASSERT_TRUE(m_Log.WaitForCount(2, kGenerousMS));
    EXPECT_EQ(m_Log.IDs(), (std::vector<unsigned int>{3601u, 3600u}));
    EXPECT_EQ(m_Model.Status(), eMETADATA_STATUS_DISCONNECT);
    EXPECT_TRUE(m_Model.IsReconnectArmed());
    EXPECT_TRUE(m_Model.Distributed().empty());
}

TEST_F(WorkerMarkers, TextsThatOnlyResembleTheLostMarkerAreDistributed)
{
    // Only the whole text counts as the marker: one extra space or one missing # makes it ordinary
    // data, as does the restore marker on this path.
    const std::string vTexts[] = {std::string(kLostMarker) + " ", "##CONNECTION_LOST#", "#", "",
                                  std::string(kRestoreMarker), "{\"PanelID\":\"1\"}"};
    for (const std::string& strText : vTexts) {
        Data(m_Model, strText);
    }
    EXPECT_EQ(m_Model.Distributed(), std::vector<std::string>(std::begin(vTexts), std::end(vTexts)));
    // No worker runs here, so a disconnect queued by mistake would still be in the queue.
    EXPECT_EQ(m_Model.QueuedRequests(), 0u);
}

TEST_F(WorkerMarkers, MarkerComparisonsStopAtTheEndOfShortTexts)
{
    // Each text is a proper prefix of a marker, down to the empty one, so a comparison of full
    // marker length would run past the copy.
    for (const std::string& strText : {std::string(""), std::string("##"), std::string("##CONNECTION_"),
                                       std::string("##CONNECTION_LOST#"), std::string("##CONNECTION_RESTORE#")}) {
        std::unique_ptr<char[]> pText = ExactCopy(strText);
        CMetadataModelBase1::DataCallback(pText.get(), static_cast<int>(strText.size()), &m_Model);
        CMetadataModelBase1::EventCallback(pText.get(), static_cast<int>(strText.size()), &m_Model);
    }
    // Five texts went through both entry points; only the data path distributes them.
    EXPECT_EQ(m_Model.Distributed().size(), 5u);
    EXPECT_TRUE(m_Log.Events().empty());
}

TEST_F(WorkerMarkers, DataWithoutModelWritesAssertionLine)
{
    ::testing::internal::CaptureStderr();
    CMetadataModelBase1::DataCallback("text", 4, nullptr);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(kAssertionLinePrefix), std::string::npos);
}

struct T_MARKER_CASE {
    const char* sText;
    std::vector<unsigned int> vExpected;
};

TEST_F(WorkerMarkers, EventMarkersRaiseTheirEventAndLeaveStatusAlone)
{
    const T_MARKER_CASE vCases[] = {
        {kLostMarker, {3600u}},
        {kRestoreMarker, {3601u}},
        {"##CONNECTION_LOST## ", {}},
        {"##CONNECTION_RESTORE##x", {}},
        {"##CONNECTION_RESTORE", {}},
        {"hello", {}},
    };
    for (const T_MARKER_CASE& testCase : vCases) {
        // A fresh log for each case keeps events of earlier cases out of the comparison.
        CEventLog log;
        m_Model.RegisterEventCallbackFunc(&CEventLog::Record, &log);
        CMetadataModelBase1::EventCallback(testCase.sText, static_cast<int>(std::strlen(testCase.sText)), &m_Model);
        EXPECT_EQ(log.IDs(), testCase.vExpected) << testCase.sText;
        for (const T_RECORDED_EVENT& event : log.Events()) {
            EXPECT_EQ(event.ullDeviceID, kTestDeviceID);
            EXPECT_EQ(event.pData, &log);
        }
    }
    EXPECT_EQ(m_Model.Status(), eMETADATA_STATUS_DISCONNECT);
    EXPECT_EQ(m_Model.QueuedRequests(), 0u);
    // The last case's log is gone, so the model must not keep its address.
    m_Model.RegisterEventCallbackFunc(&CEventLog::Record, &m_Log);
}

TEST_F(WorkerMarkers, EventMarkersWithoutCallbackOrModelDoNothing)
{
    m_Model.RegisterEventCallbackFunc(nullptr, &m_Log);
    // 19 and 22 are the marker lengths without the terminating null.
    CMetadataModelBase1::EventCallback(kLostMarker, 19, &m_Model);
    CMetadataModelBase1::EventCallback(kRestoreMarker, 22, nullptr);
    EXPECT_TRUE(m_Log.Events().empty());
}

// A host that disconnects is not reconnected because a lost marker raced with its request.
TEST_F(WorkerMarkers, LostMarkerAfterHostDisconnectDoesNotArmReconnection)
{
    ConnectModel();
    // This disconnect disarms reconnection, and the marker that follows must not arm it again.
    ASSERT_TRUE(m_Model.Disconnect(true));
    Data(m_Model, kLostMarker);
    EXPECT_FALSE(m_Model.IsReconnectArmed());
}

// A peer repeating the marker must not bury the host's own requests under disconnects.
TEST_F(WorkerMarkers, FloodOfLostMarkersQueuesOneDisconnect)
{
    ConnectModel();
    for (int i = 0; i < 50; ++i) {
        Data(m_Model, kLostMarker);
    }
    // The worker may or may not have taken the disconnect yet, so both 0 and 1 are right.
    ASSERT_LE(m_Model.QueuedRequests(), 1u);
    // Requests are handled in order, so once this returns the queued disconnect is done and the
    // count below is final.
    EXPECT_TRUE(m_Model.Connect(true));
    EXPECT_EQ(m_Model.m_iDisconnectCalls, 1);
}

TEST_F(WorkerMarkers, ThrowingDistributionIsDroppedWithAssertionLine)
{
    m_Model.SetDistributeThrows(true);
    ::testing::internal::CaptureStderr();
    Data(m_Model, "line");
    EXPECT_NE(::testing::internal::GetCapturedStderr().find(kAssertionLinePrefix), std::string::npos);
    m_Model.SetDistributeThrows(false);
    Data(m_Model, "next");
    // The text whose distribution threw is not kept for another try; the next one arrives alone.
    EXPECT_EQ(m_Model.Distributed(), std::vector<std::string>{"next"});
}

}  // namespace
