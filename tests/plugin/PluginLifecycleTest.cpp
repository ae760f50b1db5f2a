// Initialize, Connect, Disconnect and Uninitialize through the loaded plug-in, with the events
// the host receives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "tests/support/CallbackRecorder.h"
#include "tests/support/FreePort.h"
#include "tests/support/PluginLibrary.h"
#include "tests/support/Shared.h"
#include "tests/support/TestPeer.h"
#include "tests/support/Wait.h"

namespace {

const int kGenerousMS = 5000;
const unsigned long long kDeviceID = 0xABCDEF0123ULL;

class PluginLifecycle : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(CPluginLibrary::Instance().Create(), nullptr) << CPluginLibrary::Instance().LoadError();
        m_pModel = CPluginLibrary::Instance().Create()();
        ASSERT_NE(m_pModel, nullptr);
        m_pModel->SetDeviceID(kDeviceID);
        m_pModel->RegisterEventCallbackFunc(&CCallbackRecorder::OnEvent, &m_Log);
        m_iPort = FindFreePort();
        ASSERT_GT(m_iPort, 0);
        TPluginUIConfig config;
        std::memset(&config, 0, sizeof(config));
        std::strcpy(config.sPluginID, Lenel::SettingID(Lenel::eListeningPort));
        std::snprintf(config.sValue, sizeof(config.sValue), "%d", m_iPort);
        ASSERT_TRUE(m_pModel->SetSourceConfigList(&config, 1));
    }

    void TearDown() override
    {
        if (m_pModel != nullptr) {
            EXPECT_TRUE(CPluginLibrary::Instance().Release()(m_pModel));
        }
    }

    EMetadataStatus Status()
    {
        EMetadataStatus eStatus = eMETADATA_STATUS_CONNECTING;
        m_pModel->GetStatus(&eStatus);
        return eStatus;
    }

    CCallbackRecorder m_Log {kDeviceID};
    IPluginModel2* m_pModel = nullptr;
    int m_iPort = 0;
};

TEST_F(PluginLifecycle, ConnectAndDisconnectRaiseTheWorkerEvents)
{
    ASSERT_TRUE(m_pModel->Initialize());
    EXPECT_TRUE(m_pModel->Connect(true));
    EXPECT_EQ(Status(), eMETADATA_STATUS_CONNECTED);
    ASSERT_TRUE(m_Log.WaitForEventCount(1, kGenerousMS));

    EXPECT_TRUE(m_pModel->Disconnect(true));
    EXPECT_EQ(Status(), eMETADATA_STATUS_DISCONNECT);
    ASSERT_TRUE(m_Log.WaitForEventCount(2, kGenerousMS));
    EXPECT_TRUE(m_pModel->Uninitialize());

    const std::vector<CCallbackRecorder::T_EVENT> vEvents = m_Log.Events();
    ASSERT_EQ(vEvents.size(), 2u);
    EXPECT_EQ(vEvents[0].uiEventID, 3601u);
    EXPECT_EQ(vEvents[1].uiEventID, 3600u);
    for (const CCallbackRecorder::T_EVENT& event : vEvents) {
        EXPECT_EQ(event.ullDeviceID, kDeviceID);
        EXPECT_EQ(event.pData, &m_Log);
    }
}

// The connected model listens on the configured port; its peer is announced and, when the
// model disconnects, ended before the model's own 3600.
TEST_F(PluginLifecycle, PeerOfAConnectedModelIsAnnouncedAndEndedOnDisconnect)
{
    ASSERT_TRUE(m_pModel->Initialize());
    ASSERT_TRUE(m_pModel->Connect(true));
    ASSERT_TRUE(m_Log.WaitForEventCount(1, kGenerousMS));
    // The receiver may still be opening its listener when Connect returns.
    CTestPeer peer;
    ASSERT_TRUE(peer.Connect(m_iPort, kGenerousMS));
    ASSERT_TRUE(m_Log.WaitForEventCount(2, kGenerousMS));

    EXPECT_TRUE(m_pModel->Disconnect(true));
    ASSERT_TRUE(m_Log.WaitForEventCount(4, kGenerousMS));
    peer.Close();
    EXPECT_EQ(m_Log.EventIDs(), (std::vector<unsigned int>{3601u, 3601u, 3600u, 3600u}));
    EXPECT_TRUE(m_pModel->Uninitialize());
}

// Releasing a model the host forgot to uninitialize shuts it down instead of hanging.
TEST_F(PluginLifecycle, ReleasingAConnectedModelDisconnectsAndReturns)
{
    ASSERT_TRUE(m_pModel->Initialize());
    ASSERT_TRUE(m_pModel->Connect(true));
    EXPECT_TRUE(CPluginLibrary::Instance().Release()(m_pModel));
    m_pModel = nullptr;
    EXPECT_EQ(m_Log.EventIDs(), (std::vector<unsigned int>{3601u, 3600u}));
}

// A host that releases the model from inside one of its callbacks would have the model wait for
// its own thread: the release is refused there, and the model goes on working.
TEST_F(PluginLifecycle, ReleaseOnAModelThreadIsRefusedAndTheModelGoesOn)
{
    // The release's answer: -1 until the callback has made it. A lock, not a future, carries it,
    // so that helgrind sees the hand-over.
    struct T_REACTION {
        IPluginModel2* pModel;
        CShared<int> iReleased;
    } reaction {m_pModel, CShared<int>(-1)};
    fnPluginEventCallback fnReleaseOnEvent = [](unsigned long long, unsigned int, void* pData) {
        T_REACTION* pReaction = static_cast<T_REACTION*>(pData);
        pReaction->iReleased.Set(CPluginLibrary::Instance().Release()(pReaction->pModel) ? 1 : 0);
        pReaction->pModel->RegisterEventCallbackFunc(nullptr, nullptr);
    };
    m_pModel->RegisterEventCallbackFunc(fnReleaseOnEvent, &reaction);
    ASSERT_TRUE(m_pModel->Initialize());
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(m_pModel->Connect(true));
    const bool bAnswered = WaitUntil([&reaction] { return reaction.iReleased.Get() >= 0; }, kGenerousMS);
    const std::string strErrors = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bAnswered);
    EXPECT_EQ(reaction.iReleased.Get(), 0);
    EXPECT_NE(strErrors.find("## ASSERT fail: file=MetadataModel3rdParty/MetadataModelACLenel/PluginEntry"),
              std::string::npos)
        << strErrors;
    EXPECT_EQ(Status(), eMETADATA_STATUS_CONNECTED);
    EXPECT_TRUE(m_pModel->Disconnect(true));
    EXPECT_TRUE(m_pModel->Uninitialize());
}

}  // namespace
