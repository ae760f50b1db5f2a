// The "Allowed Senders" setting end to end: the built plug-in loaded as a host loads it, peers
// connecting from 127.0.0.1 and 127.0.0.2 (both loopback addresses), and what the host receives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "MetadataModelBase/PluginText.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestPeer.h"

namespace {

const char* const kAllowedSenders = Lenel::SettingID(Lenel::eAllowedSenders);
const unsigned int kRestore = eMETADATA_EVENT_CONNECTION_RESTORE;
const unsigned long long kChannel = 0xA1;

std::string EventLine()
{
    return "{\"PanelID\":\"3\",\"DeviceID\":\"5\"}";
}

class AllowedSenders : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_host.IsCreated());
        m_host.KeepLines();
        ASSERT_TRUE(m_host.AddChannel(kChannel, 3, 5));
    }

    bool SetList(const std::string& strList)
    {
        TPluginUIConfig config;
        CopyText(config.sPluginID, kAllowedSenders);
        CopyText(config.sValue, strList);
        return m_host->SetSourceConfigList(&config, 1);
    }

    // The port and the list in one configuration list, port first.
    bool SetPortAndList(const std::string& strPort, const std::string& strList)
    {
        TPluginUIConfig vConfig[2];
        CopyText(vConfig[0].sPluginID, Lenel::SettingID(Lenel::eListeningPort));
        CopyText(vConfig[0].sValue, strPort);
        CopyText(vConfig[1].sPluginID, kAllowedSenders);
        CopyText(vConfig[1].sValue, strList);
        return m_host->SetSourceConfigList(vConfig, 2);
    }

    std::string StoredList()
    {
        TPluginUIConfig vConfig[2];
        EXPECT_TRUE(m_host->GetSourceConfigList(vConfig, 2));
        EXPECT_STREQ(vConfig[1].sPluginID, kAllowedSenders);
        return ReadText(vConfig[1].sValue);
    }

    // A peer from szSource is closed at once, without an event, and its line goes nowhere; the
    // refusal names the address on standard error.
    void ExpectRefused(const char* szSource)
    {
        const std::size_t uiEvents = m_host.Events().size();
        const std::size_t uiDeliveries = m_host.KeptDeliveries().size();
        CTestPeer peer;
        peer.SetSource(szSource);
        testing::internal::CaptureStderr();
        const bool bConnected = peer.Connect(m_host.Port());
        peer.Send(EventLine() + "\n");
        const bool bClosed = peer.WaitForClose(5000);
        const std::string strErr = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(bConnected);
        EXPECT_TRUE(bClosed) << szSource;
        EXPECT_NE(strErr.find(std::string("refused sender ") + szSource + ": not in Allowed Senders"),
                  std::string::npos)
            << strErr;
        EXPECT_EQ(m_host.Events().size(), uiEvents);
        EXPECT_EQ(m_host.KeptDeliveries().size(), uiDeliveries);
    }

    // A peer from szSource raises 3601 and its line reaches the channel.
    void ExpectServed(const char* szSource)
    {
        const std::size_t uiEvents = m_host.Events().size();
        const std::size_t uiDeliveries = m_host.KeptDeliveries().size();
        CTestPeer peer;
        peer.SetSource(szSource);
        ASSERT_TRUE(peer.Connect(m_host.Port()));
        ASSERT_TRUE(m_host.WaitForEventCount(uiEvents + 1)) << szSource;
        EXPECT_EQ(m_host.EventIDs().back(), kRestore);
        ASSERT_TRUE(peer.Send(EventLine() + "\n"));
        ASSERT_TRUE(m_host.WaitForTotalDeliveries(uiDeliveries + 1)) << szSource;
        EXPECT_EQ(m_host.KeptDeliveries().back().strText, EventLine());
        peer.Close();
        ASSERT_TRUE(m_host.WaitForEventCount(uiEvents + 2));  // the connection's 3600
    }

    CRecordingHost m_host;
};

}  // namespace

TEST_F(AllowedSenders, EmptyListServesAnySender)
{
    EXPECT_EQ(StoredList(), "");
    ASSERT_TRUE(m_host.Start());
    ExpectServed("127.0.0.1");
    ExpectServed("127.0.0.2");
}

TEST_F(AllowedSenders, RefusesASenderNotOnTheListAndServesOneOnIt)
{
    ASSERT_TRUE(SetList("127.0.0.2"));
    ASSERT_TRUE(m_host.Start());
    ExpectRefused("127.0.0.1");
    ExpectServed("127.0.0.2");
}

TEST_F(AllowedSenders, MatchesBlocksAndLaterEntries)
{
    ASSERT_TRUE(SetList(" 10.0.0.0/8 , 127.0.0.0/31"));
    ASSERT_TRUE(m_host.Start());
    ExpectServed("127.0.0.1");
    ExpectRefused("127.0.0.2");
}

TEST_F(AllowedSenders, AChangeTakesEffectAtTheNextConnect)
{
    ASSERT_TRUE(SetList("127.0.0.2"));
    ASSERT_TRUE(m_host.Start());
    ASSERT_TRUE(SetList("127.0.0.1"));
    ExpectRefused("127.0.0.1");

    // The worker raises its 3600 and 3601 just after releasing the waiting call: wait for them, so
    // the peer's events are told from the worker's.
    ASSERT_TRUE(m_host->Disconnect(true));
    ASSERT_TRUE(m_host.WaitForEventCount(2));
    ASSERT_TRUE(m_host->Connect(true));
    ASSERT_TRUE(m_host.WaitForEventCount(3));
    ExpectServed("127.0.0.1");
    ExpectRefused("127.0.0.2");
}

TEST_F(AllowedSenders, ABadListIsRejectedAndTheStoredOneKept)
{
    const struct {
        const char* szList;
        bool bAccepted;
    } vCases[] = {
        {"1.2.3.4", true},   {"1.2.3.0/24", true}, {"0.0.0.0/0", true},   {" 1.2.3.4 , 5.6.0.0/16", true},
        {"", true},          {"a.b.c.d", false},   {"1.2.3.4/33", false}, {"1.2.3", false},
        {"256.1.1.1", false}, {"1.2.3.4,,5.6.7.8", false}, {"1.2.3.4,", false}, {"localhost", false},
    };
    for (const auto& c : vCases) {
        ASSERT_TRUE(SetList("127.0.0.2"));
        EXPECT_EQ(SetList(c.szList), c.bAccepted) << c.szList;
        EXPECT_EQ(StoredList(), c.bAccepted ? c.szList : "127.0.0.2") << c.szList;
    }
}

TEST_F(AllowedSenders, ABadListDoesNotStopTheOtherSettings)
{
    EXPECT_FALSE(SetPortAndList("7123", "1.2.3.4/33"));

    TPluginUIConfig vStored[2];
    ASSERT_TRUE(m_host->GetSourceConfigList(vStored, 2));
    EXPECT_STREQ(vStored[0].sValue, "7123");
    EXPECT_STREQ(vStored[1].sValue, "");
}

// The host hears only false from a refused list; the last error message says which entry is
// wrong and why, and the next accepted list clears it.
TEST_F(AllowedSenders, ARefusedListLeavesItsReasonAsTheLastErrorMessage)
{
    EXPECT_FALSE(SetPortAndList("80", "10.0.0.0/33, 010.1.1.1"));
    TPluginErrorMsg error;
    ASSERT_TRUE(m_host->GetLastErrorMessage(&error));
    EXPECT_STREQ(error.sErrorMsg, "Allowed Senders: entry 1 \"10.0.0.0/33\": prefix length over 32 (33); "
                                  "entry 2 \"010.1.1.1\": a number with a leading zero (010)");

    ASSERT_TRUE(SetList("10.0.0.0/8"));
    ASSERT_TRUE(m_host->GetLastErrorMessage(&error));
    EXPECT_STREQ(error.sErrorMsg, "");
}
