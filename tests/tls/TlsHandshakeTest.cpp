// The handshake through the built plug-in with real TLS clients: which senders are served in
// "mutual" and "tls" mode, and what a refused one leaves behind.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tls/TlsTestFiles.h"
#include "tls/TlsTestHost.h"

namespace {

const unsigned int kRestore = 3601;
const char* const kRefusal = "refused sender 127.0.0.1: TLS handshake failed: ";

using FnClient = std::function<int(uint16_t uiPort, const std::string& strLines)>;

FnClient SClient(const std::string& strSender, const std::string& strExtra = std::string())
{
    return [=](uint16_t uiPort, const std::string& strLines) { return RunSClient(uiPort, strLines, strSender, strExtra); };
}

FnClient Socat(const std::string& strSender)
{
    return [=](uint16_t uiPort, const std::string& strLines) { return RunSocat(uiPort, strLines, strSender); };
}

FnClient Aclpeer(const std::string& strSender)
{
    return [=](uint16_t uiPort, const std::string& strLines) { return RunAclpeer(uiPort, strLines, strSender); };
}

struct T_HANDSHAKE_CASE {
    const char* sName;
    FnClient fnClient;
    const char* sRefusal;  // the reason on standard error, or null when the sender is served
};

class TlsHandshake : public CTlsHostTest {
protected:
    void Start(const T_TLS_SETUP& setup)
    {
        ASSERT_TRUE(ApplyTlsSetup(m_host, setup));
        ASSERT_TRUE(m_host.Start());
    }

    // The client's line reaches the channel once, between a 3601 and a 3600.
    void ExpectServed(const char* sName, const FnClient& fnClient)
    {
        const std::size_t uiEvents = m_host.Events().size();
        const std::size_t uiDeliveries = m_host.KeptDeliveries().size();
        fnClient(m_host.Port(), EventLine(sName) + "\n");
        ASSERT_TRUE(m_host.WaitForTotalDeliveries(uiDeliveries + 1)) << sName;
        ASSERT_TRUE(m_host.WaitForEventCount(uiEvents + 2)) << sName;
        EXPECT_EQ(m_host.KeptDeliveries().back().strText, EventLine(sName));
        EXPECT_EQ(m_host.EventIDs()[uiEvents], kRestore) << sName;
    }

    // Nothing of the client reaches the host: a good sender served right after it proves that
    // the plug-in has finished with the refused one, whose events would have come first.
    void ExpectRefused(const char* sName, const FnClient& fnClient)
    {
        const std::size_t uiEvents = m_host.Events().size();
        fnClient(m_host.Port(), EventLine(sName) + "\n");
        ExpectServed("sentinel", SClient("sender"));
        EXPECT_EQ(m_host.Events().size(), uiEvents + 2) << sName;
        for (const CCallbackRecorder::T_DELIVERY& delivery : m_host.KeptDeliveries()) {
            EXPECT_NE(delivery.strText, EventLine(sName));
        }
    }

    void RunCases(const std::vector<T_HANDSHAKE_CASE>& vCases)
    {
        testing::internal::CaptureStderr();
        for (const T_HANDSHAKE_CASE& c : vCases) {
            if (c.sRefusal == nullptr) {
                ExpectServed(c.sName, c.fnClient);
            } else {
                ExpectRefused(c.sName, c.fnClient);
            }
        }
        const std::string strErr = testing::internal::GetCapturedStderr();
        std::size_t uiRefusals = 0;
        for (const T_HANDSHAKE_CASE& c : vCases) {
            if (c.sRefusal != nullptr) {
                ++uiRefusals;
                EXPECT_NE(strErr.find(std::string(kRefusal) + c.sRefusal), std::string::npos)
                    << c.sName << "\n" << strErr;
            }
        }
        std::size_t uiLines = 0;
        for (std::size_t uiAt = strErr.find("refused sender"); uiAt != std::string::npos;
             uiAt = strErr.find("refused sender", uiAt + 1)) {
            ++uiLines;
        }
        EXPECT_EQ(uiLines, uiRefusals) << strErr;
    }
};

}  // namespace

TEST_F(TlsHandshake, MutualModeServesOnlyAllowedSendersOfTheCA)
{
    Start(MutualSetup());
    RunCases({
        {"s_client with the sender's certificate", SClient("sender"), nullptr},
        {"socat with the sender's certificate", Socat("sender"), nullptr},
        {"aclpeer with the sender's certificate", Aclpeer("sender"), nullptr},
        {"TLS 1.2 exactly", SClient("sender", "-tls1_2"), nullptr},
        {"common name without subject alternative name", SClient("cnonly"), nullptr},
        {"no certificate", SClient(""), "peer did not return a certificate"},
        {"expired certificate", SClient("expired"), "certificate verify failed (certificate has expired)"},
        {"certificate of another CA", Socat("stranger"),
         "certificate verify failed (unable to get local issuer certificate)"},
        {"name not allowed", SClient("wrongname"),
         "certificate name not in Allowed Sender Names (intruder.other.example)"},
        {"TLS 1.1", SClient("sender", "-tls1_1 -cipher DEFAULT@SECLEVEL=0"), "unsupported protocol"},
    });
}

TEST_F(TlsHandshake, EmptySenderNamesAllowEveryNameTheCAVouchesFor)
{
    T_TLS_SETUP setup = MutualSetup();
    setup.strSenderNames = "";
    Start(setup);
    RunCases({
        {"name of the site", SClient("sender"), nullptr},
        {"name of elsewhere", SClient("wrongname"), nullptr},
        {"certificate of another CA", SClient("stranger"),
         "certificate verify failed (unable to get local issuer certificate)"},
    });
}

TEST_F(TlsHandshake, TlsModeAsksForNoSenderCertificate)
{
    Start(T_TLS_SETUP{"tls", "plugin.pem", "plugin.key", "", ""});
    RunCases({
        {"s_client without a certificate", SClient(""), nullptr},
        {"socat without a certificate", Socat(""), nullptr},
        {"TLS 1.1", SClient("", "-tls1_1 -cipher DEFAULT@SECLEVEL=0"), "unsupported protocol"},
    });
}
