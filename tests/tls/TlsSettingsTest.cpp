// Transport security settings that cannot be used: Connect(true) answers false, the model stays
// disconnected, and one line on standard error names the setting and the reason, once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MetadataModelBase/PluginText.h"
#include "tls/TlsTestFiles.h"
#include "tls/TlsTestHost.h"

namespace {

struct T_BAD_SETUP {
    const char* sName;
    T_TLS_SETUP setup;
    std::string strSaid;  // setting caption and identifier, then the reason
};

// The setup comes by value, so the caller's copy stays as it was and many rows can start from one
// good setup. The member pointer picks the field: With(mutual, &T_TLS_SETUP::strCA, "") is the
// mutual setup without its CA and otherwise unchanged.
T_TLS_SETUP With(T_TLS_SETUP setup, std::string T_TLS_SETUP::*pField, const std::string& strValue)
{
    setup.*pField = strValue;
    return setup;
}

// Each search starts one character behind the last hit, so overlapping hits count too: "aa" is in
// "aaa" twice. The tests count kSaid with it, which gives the number of refusals printed, whatever
// each one says.
std::size_t CountOf(const std::string& strText, const std::string& strPart)
{
    std::size_t uiCount = 0;
    for (std::size_t uiAt = strText.find(strPart); uiAt != std::string::npos; uiAt = strText.find(strPart, uiAt + 1)) {
        ++uiCount;
    }
    return uiCount;
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFile(const std::string& strPath)
{
    std::ostringstream text;
    text << std::ifstream(strPath).rdbuf();
    return text.str();
}

// The text that opens each refusal on standard error. Counting it counts the refusals, and joining
// it to a reason checks that the reason comes first.
const char* const kSaid = "[MetadataModelACLenel] cannot connect: ";

}  // namespace

TEST(TlsSettings, AnUnusableFileFailsTheConnectWithOneLineNamingIt)
{
    ASSERT_TRUE(CTlsTestFiles::Instance().IsReady());
    const CTlsTestFiles& files = CTlsTestFiles::Instance();
    // A link to itself: opening it fails with the system's reason.
    symlink(files.Path("loop.pem").c_str(), files.Path("loop.pem").c_str());
    const T_TLS_SETUP mutual = MutualSetup();
    const T_TLS_SETUP tls = With(mutual, &T_TLS_SETUP::strMode, "tls");
    const T_BAD_SETUP vCases[] = {
        {"no certificate", With(tls, &T_TLS_SETUP::strCertificate, ""),
         "Certificate File (UID_AC_LENEL_TLS_CERTIFICATE): not set"},
        {"CA without certificate", With(mutual, &T_TLS_SETUP::strCertificate, ""),
         "Certificate File (UID_AC_LENEL_TLS_CERTIFICATE): not set"},
        {"missing certificate", With(tls, &T_TLS_SETUP::strCertificate, "missing.pem"),
         "Certificate File (UID_AC_LENEL_TLS_CERTIFICATE): " + files.Path("missing.pem") + " does not exist"},
        {"certificate a folder", With(tls, &T_TLS_SETUP::strCertificate, "."),
         "Certificate File (UID_AC_LENEL_TLS_CERTIFICATE): " + files.Path(".") + " is a folder"},
        {"certificate in a link loop", With(tls, &T_TLS_SETUP::strCertificate, "loop.pem"),
         "Certificate File (UID_AC_LENEL_TLS_CERTIFICATE): " + files.Path("loop.pem") +
             " cannot be read: Too many levels of symbolic links"},
        {"certificate not PEM", With(tls, &T_TLS_SETUP::strCertificate, "garbage.pem"),
         "Certificate File (UID_AC_LENEL_TLS_CERTIFICATE): no PEM certificate"},
        {"no key", With(tls, &T_TLS_SETUP::strPrivateKey, ""),
         "Private Key File (UID_AC_LENEL_TLS_PRIVATE_KEY): not set"},
        {"missing key", With(tls, &T_TLS_SETUP::strPrivateKey, "missing.key"),
         "Private Key File (UID_AC_LENEL_TLS_PRIVATE_KEY): " + files.Path("missing.key") + " does not exist"},
        {"key a folder", With(tls, &T_TLS_SETUP::strPrivateKey, "."),
         "Private Key File (UID_AC_LENEL_TLS_PRIVATE_KEY): " + files.Path(".") + " is a folder"},
        {"key not matching", With(tls, &T_TLS_SETUP::strPrivateKey, "sender.key"),
         "Private Key File (UID_AC_LENEL_TLS_PRIVATE_KEY): does not match the certificate"},
        {"key under a passphrase", With(tls, &T_TLS_SETUP::strPrivateKey, "locked.key"),
         "Private Key File (UID_AC_LENEL_TLS_PRIVATE_KEY): no unencrypted PEM private key"},
        {"certificate as key", With(tls, &T_TLS_SETUP::strPrivateKey, "plugin.pem"),
         "Private Key File (UID_AC_LENEL_TLS_PRIVATE_KEY): no unencrypted PEM private key"},
        {"no CA in mutual mode", With(mutual, &T_TLS_SETUP::strCA, ""),
         "Sender CA File (UID_AC_LENEL_TLS_CA): not set (mutual mode needs it)"},
        {"missing CA", With(mutual, &T_TLS_SETUP::strCA, "missing.pem"),
         "Sender CA File (UID_AC_LENEL_TLS_CA): " + files.Path("missing.pem") + " does not exist"},
        {"CA a folder", With(mutual, &T_TLS_SETUP::strCA, "."),
         "Sender CA File (UID_AC_LENEL_TLS_CA): " + files.Path(".") + " is a folder"},
        {"CA not PEM", With(mutual, &T_TLS_SETUP::strCA, "garbage.pem"),
         "Sender CA File (UID_AC_LENEL_TLS_CA): no PEM CA certificate"},
        {"revocation lists, but none for one CA", With(mutual, &T_TLS_SETUP::strCA, "ca-partial-crl.pem"),
         "Sender CA File (UID_AC_LENEL_TLS_CA): holds revocation lists but none for \"CN=Other-CA\" (once the file "
         "holds one, every CA in it needs its own)"},
        {"revocation lists, but none for the intermediate CA",
         With(mutual, &T_TLS_SETUP::strCA, "chain-partial-crl.pem"),
         "Sender CA File (UID_AC_LENEL_TLS_CA): holds revocation lists but none for \"CN=Sub-CA\""},
        {"bad name pattern", With(mutual, &T_TLS_SETUP::strSenderNames, "a.*.site.example"),
         "Allowed Sender Names (UID_AC_LENEL_TLS_SENDER_NAMES): \"a.*.site.example\" is not a DNS name"},
    };
    const std::string strKeyText = ReadFile(CTlsTestFiles::Instance().Path("plugin.key"));
    const std::string strKeyLine = strKeyText.substr(strKeyText.find('\n') + 1, 40);
    for (const T_BAD_SETUP& c : vCases) {
        CRecordingHost host;
        ASSERT_TRUE(ApplyTlsSetup(host, c.setup)) << c.sName;
        testing::internal::CaptureStderr();
        const bool bConnected = host.Start();
        // A second connect with the same fault stays silent.
        const bool bAgain = host->Connect(true);
        const std::string strErr = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(bConnected) << c.sName;
        EXPECT_FALSE(bAgain) << c.sName;
        EXPECT_EQ(CountOf(strErr, kSaid), 1u) << c.sName << "\n" << strErr;
        EXPECT_NE(strErr.find(std::string(kSaid) + c.strSaid), std::string::npos) << c.sName << "\n" << strErr;
        EXPECT_EQ(strErr.find(strKeyLine), std::string::npos) << c.sName;
        EXPECT_EQ(strErr.find("PRIVATE KEY-----"), std::string::npos) << c.sName;
        E_METADATA_STATUS eStatus = eMETADATA_STATUS_CONNECTED;
        EXPECT_TRUE(host->GetStatus(&eStatus));
        EXPECT_EQ(eStatus, eMETADATA_STATUS_DISCONNECT) << c.sName;
    }
}

// One round of corrections should mend everything: each independent fault is named, in the
// line on standard error and in the last error message the host reads after the refusal.
TEST(TlsSettings, EveryIndependentFaultIsNamedAtOnce)
{
    ASSERT_TRUE(CTlsTestFiles::Instance().IsReady());
    const struct {
        const char* sName;
        T_TLS_SETUP setup;
        std::vector<std::string> vSaid;
    } vCases[] = {
        {"missing certificate and CA", T_TLS_SETUP{"mutual", "missing.pem", "plugin.key", "", ""},
         {"Certificate File (UID_AC_LENEL_TLS_CERTIFICATE): " + CTlsTestFiles::Instance().Path("missing.pem") +
              " does not exist",
          "Sender CA File (UID_AC_LENEL_TLS_CA): not set (mutual mode needs it)"}},
        {"key not matching and CA not PEM", T_TLS_SETUP{"mutual", "plugin.pem", "sender.key", "garbage.pem", ""},
         {"Private Key File (UID_AC_LENEL_TLS_PRIVATE_KEY): does not match the certificate",
          "Sender CA File (UID_AC_LENEL_TLS_CA): no PEM CA certificate"}},
        {"no key and a bad name", T_TLS_SETUP{"mutual", "plugin.pem", "", "ca.pem", "a.*.site.example"},
         {"Private Key File (UID_AC_LENEL_TLS_PRIVATE_KEY): not set",
          "Allowed Sender Names (UID_AC_LENEL_TLS_SENDER_NAMES): \"a.*.site.example\""}},
    };
    for (const auto& c : vCases) {
        CRecordingHost host;
        ASSERT_TRUE(ApplyTlsSetup(host, c.setup)) << c.sName;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(host.Start()) << c.sName;
        const std::string strErr = testing::internal::GetCapturedStderr();
        TPluginErrorMsg error;
        ASSERT_TRUE(host->GetLastErrorMessage(&error));
        EXPECT_EQ(CountOf(strErr, kSaid), 1u) << c.sName << "\n" << strErr;
        for (const std::string& strSaid : c.vSaid) {
            EXPECT_NE(strErr.find(strSaid), std::string::npos) << c.sName << "\n" << strErr;
            EXPECT_NE(std::string(error.sErrorMsg).find(strSaid), std::string::npos) << c.sName << "\n" << error.sErrorMsg;
        }
    }
}

// One host goes through three connects: refused for the CA, refused for the key, then accepted.
// This shows that the silence after a repeated fault does not swallow a different one, and that a
// refusal does not keep the host from connecting later.
TEST(TlsSettings, ANewReasonIsSaidAndMendedFilesConnect)
{
    ASSERT_TRUE(CTlsTestFiles::Instance().IsReady());
    CRecordingHost host;
    ASSERT_TRUE(ApplyTlsSetup(host, With(MutualSetup(), &T_TLS_SETUP::strCA, "")));
    testing::internal::CaptureStderr();
    const bool bFirst = host.Start();
    // Built from a new MutualSetup(), so the CA is back in place and the key is the only fault
    // left.
    ApplyTlsSetup(host, With(MutualSetup(), &T_TLS_SETUP::strPrivateKey, "sender.key"));
    const bool bSecond = host->Connect(true);
    ApplyTlsSetup(host, MutualSetup());
    const bool bMended = host->Connect(true);
    const std::string strErr = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(bFirst);
    EXPECT_FALSE(bSecond);
    EXPECT_TRUE(bMended);
    // One line for each of the two refusals and none for the connect that succeeds.
    EXPECT_EQ(CountOf(strErr, kSaid), 2u) << strErr;
    EXPECT_NE(strErr.find("Sender CA File"), std::string::npos) << strErr;
    EXPECT_NE(strErr.find("does not match the certificate"), std::string::npos) << strErr;
}

// Senders whose revocation nobody checks are named at the connect, once, and not when every CA of
// the file has its list.
TEST(TlsSettings, ACAFileWithoutRevocationListNamesItsUncheckedCAs)
{
    ASSERT_TRUE(CTlsTestFiles::Instance().IsReady());
    const std::string strNote = "[MetadataModelACLenel] Sender CA File (UID_AC_LENEL_TLS_CA): no revocation list, "
                                "so the senders of \"CN=Test-CA\", \"CN=Sub-CA\" are not checked for revocation";
    CRecordingHost host;
    T_TLS_SETUP setup = MutualSetup();
    setup.strCA = "chain-nocrl.pem";
    ASSERT_TRUE(ApplyTlsSetup(host, setup));
    testing::internal::CaptureStderr();
    const bool bFirst = host.Start();
    EXPECT_TRUE(host->Disconnect(true));
    const bool bAgain = host->Connect(true);
    EXPECT_TRUE(host->Disconnect(true));
    setup.strCA = "chain-crl.pem";
    ASSERT_TRUE(ApplyTlsSetup(host, setup));
    const bool bChecked = host->Connect(true);
    const std::string strErr = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(bFirst);
    EXPECT_TRUE(bAgain);
    EXPECT_TRUE(bChecked);
    EXPECT_EQ(CountOf(strErr, strNote), 1u) << strErr;
    EXPECT_EQ(CountOf(strErr, "not checked for revocation"), 1u) << strErr;
}

// The mode is judged when it is set, before any connect: a value in capitals, another word, an
// empty one and a digit are all turned down by SetSourceConfigList() itself.
TEST(TlsSettings, TheModeIsOneOfThreeAndOffNeedsNoFiles)
{
    CRecordingHost host;
    TPluginUIConfig mode;
    CopyText(mode.sPluginID, "UID_AC_LENEL_TLS_MODE");
    for (const char* sValue : {"TLS", "on", "", "0"}) {
        CopyText(mode.sValue, sValue);
        EXPECT_FALSE(host->SetSourceConfigList(&mode, 1)) << sValue;
    }
    // A missing certificate, no key and an unusable name list are accepted and do not stop the
    // start while the mode is "off". No file has to exist, so this test does not ask IsReady().
    ASSERT_TRUE(ApplyTlsSetup(host, T_TLS_SETUP{"off", "missing.pem", "", "", "not a name list"}));
    EXPECT_TRUE(host.Start());
}
