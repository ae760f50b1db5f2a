// The model's own reconnection, kept going by a host through refused connects and a lost
// sender: each round is an ordinary request, not a fault of the request queue.
#include <gtest/gtest.h>

#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/StderrFile.h"
#include "tests/support/TestPeer.h"
#include "tests/support/Wait.h"

namespace {

const char kAssertion[] = "## ASSERT fail";
// A reconnection interval of 10 s, with room for a slow machine.
const int kOneRoundMS = 30000;

std::size_t CountOf(const std::string& strText, const std::string& strPart)
{
    std::size_t uiCount = 0;
    for (std::size_t uiAt = strText.find(strPart); uiAt != std::string::npos; uiAt = strText.find(strPart, uiAt + 1)) {
        ++uiCount;
    }
    return uiCount;
}

// The model says a repeated reason once, so each round is given a new one to say: a certificate
// that does not exist under another name.
void RefuseOneRound(CRecordingHost& host, const CStderrFile& err, const std::string& strName)
{
    const std::string strPath = "/nonexistent/" + strName;
    ASSERT_TRUE(host.SetSourceSetting(Lenel::SettingID(Lenel::eTlsCertificate), strPath));
    ASSERT_TRUE(WaitUntil([&] { return CountOf(err.Read(), strPath + " does not exist") > 0; }, kOneRoundMS))
        << err.Read();
}

// The sender hands over the connection-lost marker as a line: the model disconnects and its
// reconnection connects it again a round later.
void LoseTheSender(CRecordingHost& host)
{
    CTestPeer peer;
    ASSERT_TRUE(peer.Connect(host.Port()));
    ASSERT_TRUE(peer.Send("##CONNECTION_LOST##\n"));
    ASSERT_TRUE(host.WaitForStatus(eMETADATA_STATUS_DISCONNECT, kOneRoundMS));
    ASSERT_TRUE(host.WaitForStatus(eMETADATA_STATUS_CONNECTED, kOneRoundMS));
}

}  // namespace

TEST(PluginReconnection, RoundsThroughRefusedConnectsAndALostSenderAssertNothing)
{
    CStderrFile err;
    CRecordingHost host;
    ASSERT_TRUE(host.IsCreated());
    ASSERT_TRUE(host.SetSourceSetting(Lenel::SettingID(Lenel::eTlsMode), Lenel::kTlsModeTls));
    ASSERT_FALSE(host.Start());
    RefuseOneRound(host, err, "first.pem");
    RefuseOneRound(host, err, "second.pem");

    ASSERT_TRUE(host.SetSourceSetting(Lenel::SettingID(Lenel::eTlsMode), Lenel::kTlsModeOff));
    ASSERT_TRUE(host.WaitForStatus(eMETADATA_STATUS_CONNECTED, kOneRoundMS));
    LoseTheSender(host);
    LoseTheSender(host);

    EXPECT_EQ(CountOf(err.Read(), kAssertion), 0u) << err.Read();
}
