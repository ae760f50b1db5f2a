// What GetLastErrorMessage answers as settings and connects are refused and mended, with the
// worker's reconnection running beside the host.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "tests/support/ProcessStatus.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/StderrFile.h"
#include "tests/support/Wait.h"

namespace {

const char kUnsetCertificate[] = "Certificate File (UID_AC_LENEL_TLS_CERTIFICATE): not set";
const char kMissingCertificate[] =
    "Certificate File (UID_AC_LENEL_TLS_CERTIFICATE): /nonexistent/plugin.pem does not exist";
const char kBadSenders[] = "Allowed Senders: entry 1 \"10.0.0.x\"";
// Longer than the reconnection interval, with room for a slow machine.
const int kPastReconnectMS = 20000;

std::string LastError(CRecordingHost& host)
{
    TPluginErrorMsg error{};
    host->GetLastErrorMessage(&error);
    return error.sErrorMsg;
}

bool Contains(const std::string& strText, const std::string& strPart)
{
    return strText.find(strPart) != std::string::npos;
}

// A model whose connects fail for want of a certificate.
void RefuseConnects(CRecordingHost& host)
{
    ASSERT_TRUE(host.IsCreated());
    ASSERT_TRUE(host.SetSourceSetting(Lenel::SettingID(Lenel::eTlsMode), Lenel::kTlsModeTls));
    ASSERT_FALSE(host.Start());
    ASSERT_TRUE(Contains(LastError(host), kUnsetCertificate)) << LastError(host);
}

}  // namespace

TEST(PluginLastErrorMessage, StoredSettingsAndEmptyListsLeaveAConnectReasonInForce)
{
    CRecordingHost host;
    RefuseConnects(host);
    EXPECT_TRUE(host->SetSourceConfigList(nullptr, 0));
    EXPECT_TRUE(Contains(LastError(host), kUnsetCertificate)) << "after a list of no elements";
    EXPECT_TRUE(host.SetSourceSetting(Lenel::SettingID(Lenel::eAllowedSenders), "127.0.0.1"));
    EXPECT_TRUE(Contains(LastError(host), kUnsetCertificate)) << "after a stored value";
    EXPECT_TRUE(host.SetSourceSetting(Lenel::SettingID(Lenel::eTlsMode), Lenel::kTlsModeOff));
    EXPECT_TRUE(host->Connect(true));
    EXPECT_EQ(LastError(host), "") << "after a connect that connected";
}

TEST(PluginLastErrorMessage, TheReconnectionUpdatesAConnectReasonBehindARefusedSettingWithoutReplacingIt)
{
    CRecordingHost host;
    RefuseConnects(host);
    CStderrFile err;
    ASSERT_TRUE(host.SetSourceSetting(Lenel::SettingID(Lenel::eTlsCertificate), "/nonexistent/plugin.pem"));
    EXPECT_FALSE(host.SetSourceSetting(Lenel::SettingID(Lenel::eAllowedSenders), "10.0.0.x"));
    ASSERT_TRUE(Contains(LastError(host), kBadSenders)) << LastError(host);
    // The reconnection meets the new fault and says so.
    ASSERT_TRUE(WaitUntil([&err] { return Contains(err.Read(), kMissingCertificate); }, kPastReconnectMS));
    EXPECT_TRUE(Contains(LastError(host), kBadSenders)) << LastError(host);
    ASSERT_TRUE(host.SetSourceSetting(Lenel::SettingID(Lenel::eAllowedSenders), ""));
    // The worker notes the attempt's reason just after the model has said it on standard error.
    EXPECT_TRUE(WaitUntil([&host] { return Contains(LastError(host), kMissingCertificate); })) << LastError(host);
}

TEST(PluginLastErrorMessage, ALongRefusalKeepsTheWholeEntriesThatFitAndIsSaidInFull)
{
    CRecordingHost host;
    ASSERT_TRUE(host.IsCreated());
    CStderrFile err;
    EXPECT_FALSE(host.SetSourceSetting(Lenel::SettingID(Lenel::eAllowedSenders),
                                       "10.0.0.x, 10.0.0.y, 10.0.0.z, 300.1.1.1, 1.2.3.4/40, 010.1.1.1, 1.2.3.256, a.b"));
    const std::string strError = LastError(host);
    EXPECT_TRUE(Contains(strError, "entry 4 \"300.1.1.1\": a number over 255 (300) (+4 more)")) << strError;
    EXPECT_TRUE(Contains(err.Read(), "entry 8 \"a.b\": not an IPv4 address or CIDR block\n")) << err.Read();
}

#if !defined(__SANITIZE_ADDRESS__)
namespace {

// In a fresh process: with the address space capped just above what is in use, the receiver
// thread cannot get its stack. Exit code 0: the refusal said why.
void ConnectWithoutRoomForAThread()
{
    CRecordingHost host;
    if (!host.IsCreated() || !host.Initialize()) {
        std::_Exit(3);
    }
    std::ifstream statm("/proc/self/statm");
    unsigned long ulPages = 0;
    statm >> ulPages;
    const rlimit capped = {static_cast<rlim_t>(ulPages) * 4096 + 256 * 1024, RLIM_INFINITY};
    setrlimit(RLIMIT_AS, &capped);
    const bool bConnected = host->Connect(true);
    const std::string strError = LastError(host);
    std::_Exit(!bConnected && Contains(strError, "the receiver thread could not be started") ? 0 : 1);
}

}  // namespace

TEST(PluginLastErrorMessage, AConnectWithoutRoomForTheReceiverThreadSaysSo)
{
    if (!AddressSpaceCapRefusesMappings()) {
        GTEST_SKIP() << kAddressSpaceCapIgnored;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ConnectWithoutRoomForAThread(), ::testing::ExitedWithCode(0), "");
}
#endif
