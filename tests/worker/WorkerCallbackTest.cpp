// The host's callbacks: each call uses one consistent (function, user data) pair, a null
// function is never called, and a registration returns only once no call with the previous pair
// is running. Also the model's own threads, where the waiting requests must not wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MetadataModelBase/ConnectionMarkers.h"
#include "tests/worker/WorkerTestModel.h"

namespace {

const int kGenerousMS = 3000;
const char* const kRestoreMarker = kConnectionRestoreMarker;

struct T_METADATA_CALL {
    unsigned long long ullDeviceID;
    unsigned long long ullChID;
    std::string strText;
    void* pData;
};

class CMetadataLog {
public:
    static void Record(unsigned long long ullDeviceID, unsigned long long ullChID, const char* sMetadata,
                       int iMetadataLen, void* pData)
    {
        CMetadataLog* pLog = static_cast<CMetadataLog*>(pData);
        if (pLog->m_fnReaction) {
            pLog->m_fnReaction();
        }
        std::lock_guard<std::mutex> lock(pLog->m_mutex);
        pLog->m_vCalls.push_back(T_METADATA_CALL{ullDeviceID, ullChID, std::string(sMetadata, iMetadataLen), pData});
    }

    std::vector<T_METADATA_CALL> Calls()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_vCalls;
    }

    std::function<void()> m_fnReaction;

private:
    std::mutex m_mutex;
    std::vector<T_METADATA_CALL> m_vCalls;
};

class WorkerCallbacks : public ::testing::Test {
protected:
    void SetUp() override { m_Model.SetDeviceID(kTestDeviceID); }
    // The logs and what their reactions touch are a test's locals: a test with a running worker
    // calls this before they go, and it returns once no callback runs.
    void Unregister()
    {
        m_Model.RegisterEventCallbackFunc(nullptr, nullptr);
        m_Model.RegisterMetadataCallbackFunc(nullptr, nullptr);
    }

    void SendData(const std::string& strText)
    {
        CMetadataModelBase1::DataCallback(strText.c_str(), static_cast<int>(strText.size()), &m_Model);
    }

    void SendRestoreMarker() { CMetadataModelBase1::EventCallback(kRestoreMarker, 22, &m_Model); }

    CWorkerTestModel m_Model;
};

TEST_F(WorkerCallbacks, MetadataReachesHostOnlyWithFunctionAndUserData)
{
    CMetadataLog log;
    m_Model.RegisterMetadataCallbackFunc(&CMetadataLog::Record, nullptr);
    SendData("no user data");
    m_Model.RegisterMetadataCallbackFunc(nullptr, &log);
    SendData("no function");
    m_Model.RegisterMetadataCallbackFunc(&CMetadataLog::Record, &log);
    SendData("delivered");

    const std::vector<T_METADATA_CALL> vCalls = log.Calls();
    ASSERT_EQ(vCalls.size(), 1u);
    EXPECT_EQ(vCalls[0].ullDeviceID, kTestDeviceID);
    EXPECT_EQ(vCalls[0].ullChID, kTestChannelID);
    EXPECT_EQ(vCalls[0].strText, "delivered");
    EXPECT_EQ(vCalls[0].pData, &log);
}

TEST_F(WorkerCallbacks, CallbacksCarryTheDeviceIDSetLast)
{
    CEventLog log;
    m_Model.RegisterEventCallbackFunc(&CEventLog::Record, &log);
    SendRestoreMarker();
    m_Model.SetDeviceID(42);
    SendRestoreMarker();
    const std::vector<T_RECORDED_EVENT> vEvents = log.Events();
    ASSERT_EQ(vEvents.size(), 2u);
    EXPECT_EQ(vEvents[0].ullDeviceID, kTestDeviceID);
    EXPECT_EQ(vEvents[1].ullDeviceID, 42u);
}

// Registering (null, null) while a call runs on another thread returns only after that call;
// afterwards the old function is never called again.
TEST_F(WorkerCallbacks, EventRegistrationWaitsForTheRunningCall)
{
    CEventLog log;
    CGate gate;
    gate.Close();
    log.m_fnReaction = [&gate](unsigned int) { gate.Pass(); };
    m_Model.RegisterEventCallbackFunc(&CEventLog::Record, &log);

    std::thread receiver([this] { SendRestoreMarker(); });
    ASSERT_TRUE(gate.WaitForArrival(kGenerousMS));
    std::atomic<bool> bRegistered(false);
    std::thread host([this, &bRegistered] {
        m_Model.RegisterEventCallbackFunc(nullptr, nullptr);
        bRegistered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(bRegistered);
    gate.Open();
    host.join();
    receiver.join();

    SendRestoreMarker();
    EXPECT_EQ(log.Events().size(), 1u);
}

TEST_F(WorkerCallbacks, MetadataRegistrationWaitsForTheRunningCall)
{
    CMetadataLog log;
    CGate gate;
    gate.Close();
    log.m_fnReaction = [&gate] { gate.Pass(); };
    m_Model.RegisterMetadataCallbackFunc(&CMetadataLog::Record, &log);

    std::thread receiver([this] { SendData("first"); });
    ASSERT_TRUE(gate.WaitForArrival(kGenerousMS));
    std::atomic<bool> bRegistered(false);
    std::thread host([this, &bRegistered] {
        m_Model.RegisterMetadataCallbackFunc(nullptr, nullptr);
        bRegistered = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(bRegistered);
    gate.Open();
    host.join();
    receiver.join();

    SendData("second");
    EXPECT_EQ(log.Calls().size(), 1u);
}

TEST_F(WorkerCallbacks, RegistrationFromInsideACallbackTakesEffectForTheNextCall)
{
    CEventLog first;
    CEventLog second;
    first.m_fnReaction = [this, &second](unsigned int) {
        m_Model.RegisterEventCallbackFunc(&CEventLog::Record, &second);
    };
    m_Model.RegisterEventCallbackFunc(&CEventLog::Record, &first);
    SendRestoreMarker();
    SendRestoreMarker();
    EXPECT_EQ(first.Events().size(), 1u);
    EXPECT_EQ(second.Events().size(), 1u);
}

TEST_F(WorkerCallbacks, ModelThreadIsTheWorkerOnly)
{
    CEventLog log;
    std::atomic<bool> bOnModelThread(false);
    log.m_fnReaction = [this, &bOnModelThread](unsigned int) { bOnModelThread = m_Model.OnModelThread(); };
    m_Model.RegisterEventCallbackFunc(&CEventLog::Record, &log);
    EXPECT_FALSE(m_Model.OnModelThread());
    ASSERT_TRUE(m_Model.Initialize());
    ASSERT_TRUE(m_Model.Connect(true));
    ASSERT_TRUE(log.WaitForCount(1, kGenerousMS));
    EXPECT_TRUE(bOnModelThread);
    EXPECT_FALSE(m_Model.OnModelThread());
    Unregister();
}

// A host that calls the waiting forms from inside an event callback would otherwise have the
// worker wait for itself: they queue and answer at once there, and Uninitialize refuses.
TEST_F(WorkerCallbacks, WaitingRequestsFromTheWorkerThreadDoNotWait)
{
    CEventLog log;
    std::promise<bool> disconnectResult;
    std::promise<bool> uninitializeResult;
    std::promise<bool> connectResult;
    std::atomic<int> iReactions(0);
    log.m_fnReaction = [&](unsigned int uiEventID) {
        const int iReaction = iReactions++;
        if (iReaction == 0 && uiEventID == 3601u) {
            disconnectResult.set_value(m_Model.Disconnect(true));
        } else if (iReaction == 1 && uiEventID == 3600u) {
            uninitializeResult.set_value(m_Model.Uninitialize());
            connectResult.set_value(m_Model.Connect(true));
        }
    };
    // The futures are taken before the worker can set their values.
    std::future<bool> disconnected = disconnectResult.get_future();
    std::future<bool> uninitialized = uninitializeResult.get_future();
    std::future<bool> connected = connectResult.get_future();
    m_Model.RegisterEventCallbackFunc(&CEventLog::Record, &log);
    ASSERT_TRUE(m_Model.Initialize());
    ::testing::internal::CaptureStderr();
    m_Model.Connect(false);

    ASSERT_EQ(connected.wait_for(std::chrono::milliseconds(kGenerousMS)), std::future_status::ready);
    const std::string strErrors = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(disconnected.get());  // still connected when asked
    EXPECT_FALSE(uninitialized.get());
    EXPECT_NE(strErrors.find(kAssertionLinePrefix), std::string::npos);
    EXPECT_FALSE(connected.get());
    // The connect queued from the callback is still carried out.
    EXPECT_TRUE(log.WaitForCount(3, kGenerousMS));
    EXPECT_EQ(m_Model.Status(), eMETADATA_STATUS_CONNECTED);
    Unregister();
}

// Without a wait the answer is the state known at the call: a connected model says so.
TEST_F(WorkerCallbacks, WaitingConnectFromTheWorkerThreadAnswersTrueWhenConnected)
{
    CEventLog log;
    std::promise<bool> connectResult;
    log.m_fnReaction = [&](unsigned int uiEventID) {
        if (uiEventID == 3601u) {
            connectResult.set_value(m_Model.Connect(true));
        }
    };
    std::future<bool> connected = connectResult.get_future();
    m_Model.RegisterEventCallbackFunc(&CEventLog::Record, &log);
    ASSERT_TRUE(m_Model.Initialize());
    m_Model.Connect(false);
    ASSERT_EQ(connected.wait_for(std::chrono::milliseconds(kGenerousMS)), std::future_status::ready);
    EXPECT_TRUE(connected.get());
    Unregister();
}

}  // namespace
