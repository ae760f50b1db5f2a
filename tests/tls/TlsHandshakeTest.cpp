// The handshake through the built plug-in with real TLS clients: which senders are served in
// "mutual" and "tls" mode, and what a refused one leaves behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "tls/TlsTestFiles.h"
#include "tls/TlsTestHost.h"

namespace {

const unsigned int kRestore = 3601;
const char* const kRefusal = "refused sender 127.0.0.1: TLS handshake failed: ";

using FnClient = std::function<int(uint16_t uiPort, const std::string& strLines)>;

FnClient SClient(const std::string& strSender, const std::string& strExtra = std::string())
{
    return [=](uint16_t uiPort, const std::string& strLines) {
        return RunSClient(uiPort, strLines, strSender, strExtra);
    };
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

    // Mutual mode with another Sender CA File.
    void StartWithCA(const std::string& strCA)
    {
        T_TLS_SETUP setup = MutualSetup();
        setup.strCA = strCA;
        Start(setup);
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

    // Returns what the plug-in said on standard error.
    std::string RunCases(const std::vector<T_HANDSHAKE_CASE>& vCases)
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
        // One line per reason: the log says a reason once a minute per address.
        std::set<std::string> setReasons;
        for (const T_HANDSHAKE_CASE& c : vCases) {
            if (c.sRefusal != nullptr) {
                setReasons.insert(c.sRefusal);
                EXPECT_NE(strErr.find(std::string(kRefusal) + c.sRefusal), std::string::npos)
                    << c.sName << "\n" << strErr;
            }
        }
        std::size_t uiLines = 0;
        for (std::size_t uiAt = strErr.find("refused sender"); uiAt != std::string::npos;
             uiAt = strErr.find("refused sender", uiAt + 1)) {
            ++uiLines;
        }
        EXPECT_EQ(uiLines, setReasons.size()) << strErr;
        return strErr;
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
        {"revoked certificate, the CA file holding no revocation list", SClient("revoked"), nullptr},
    });
}

// A refusal names a few of a certificate's names and counts the rest, however many it carries.
TEST_F(TlsHandshake, RefusalOfACertificateWithThousandsOfNamesIsOneShortLine)
{
    Start(MutualSetup());
    const std::string strErr = RunCases({
        {"2,200 names, none allowed", SClient("manynames"),
         "certificate name not in Allowed Sender Names (n0.intruder.other.example, n1.intruder.other.example, "
         "n2.intruder.other.example, n3.intruder.other.example, n4.intruder.other.example, "
         "n5.intruder.other.example, n6.intruder.other.example, n7.intruder.other.example and 2192 more)"},
    });
    EXPECT_LT(strErr.size(), 2048u) << strErr.size() << " bytes said";
}

TEST_F(TlsHandshake, RevocationListInTheCAFileRefusesRevokedSenders)
{
    StartWithCA("ca-crl.pem");
    RunCases({
        {"sender of the CA", SClient("sender"), nullptr},
        {"revoked sender", SClient("revoked"), "certificate verify failed (certificate revoked)"},
        {"revoked sender, TLS 1.2", SClient("revoked", "-tls1_2"), "certificate verify failed (certificate revoked)"},
        {"revoked sender through aclpeer", Aclpeer("revoked"), "certificate verify failed (certificate revoked)"},
        {"sender of the other CA, which has its own list", SClient("stranger"), nullptr},
        {"expired certificate", SClient("expired"), "certificate verify failed (certificate has expired)"},
    });
}

// Revocation reaches past the root: an intermediate CA's list in the file refuses its revoked
// senders, and an intermediate the sender brings along, whose list the file cannot hold, refuses
// them all rather than letting them in unchecked.
TEST_F(TlsHandshake, RevocationCoversIntermediateCAs)
{
    StartWithCA("chain-crl.pem");
    RunCases({
        {"sender of the intermediate CA", SClient("sub-sender"), nullptr},
        {"sender revoked by the intermediate CA", SClient("sub-revoked"),
         "certificate verify failed (certificate revoked)"},
        {"sender of the root CA", SClient("sender"), nullptr},
    });
}

TEST_F(TlsHandshake, AnIntermediateWhoseListTheFileLacksRefusesItsSenders)
{
    StartWithCA("ca-crl.pem");
    const std::string strChain = " -cert_chain " + CTlsTestFiles::Instance().Path("sub-ca.pem");
    RunCases({
        {"sender bringing its intermediate CA", SClient("sub-sender", strChain),
         "certificate verify failed (unable to get certificate CRL)"},
    });
}

// No session is kept, so none can let a sender in without its certificate: the plug-in hands out
// nothing to resume (no ticket, no session number), which s_client shows by writing no session.
TEST_F(TlsHandshake, NoSessionIsHandedOutToResume)
{
    Start(MutualSetup());
    for (const char* sVersion : {"-tls1_3", "-tls1_2"}) {
        const std::string strTag = std::string(sVersion) + "-" + std::to_string(getpid());
        const std::string strMessages = CTlsTestFiles::Instance().Path("messages" + strTag);
        const std::string strSession = CTlsTestFiles::Instance().Path("session" + strTag);
        ExpectServed(sVersion, SClient("sender", std::string(sVersion) + " -sess_out " + strSession +
                                                     " -msg -msgfile " + strMessages));
        std::ifstream file(strMessages);
        const std::string strMessageLog((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_NE(strMessageLog.find("Finished"), std::string::npos) << sVersion << "\n" << strMessageLog;
        EXPECT_EQ(strMessageLog.find("NewSessionTicket"), std::string::npos) << sVersion << "\n" << strMessageLog;
        EXPECT_NE(access(strSession.c_str(), F_OK), 0) << sVersion << ": a session to resume was handed out";
    }
}

// The sender learns of a refusal from aclpeer's exit status and words, in either TLS version:
// under TLS 1.3 its own handshake is over before the plug-in has judged its certificate. The
// words say what the plug-in's alert means for the sender, and the alert.
TEST_F(TlsHandshake, AclpeerExitsOneAndSaysWhyWhenTheSenderIsRefused)
{
    Start(MutualSetup());
    const struct {
        const char* sSender;
        const char* sVersion;
        int iStatus;
        const char* sSaid;
    } vCases[] = {
        {"sender", "1.2", 0, "written 1 event line(s)"},
        {"sender", "1.3", 0, "written 1 event line(s)"},
        {"wrongname", "1.2", 1, "TLS handshake failed: the host refused this sender's name"},
        {"wrongname", "1.3", 1, "the plug-in refused this sender: the host refused this sender's name"},
        {"", "1.2", 1, "TLS handshake failed: the host requires a sender certificate"},
        {"", "1.3", 1, "the plug-in refused this sender: the host requires a sender certificate"},
        {"stranger", "1.2", 1, "TLS handshake failed: the host does not know the CA that issued --cert"},
        {"expired", "1.3", 1, "the plug-in refused this sender: --cert has expired"},
    };
    testing::internal::CaptureStderr();
    for (const auto& c : vCases) {
        const std::string strCase = std::string(c.sSender) + " over TLS " + c.sVersion;
        std::string strSaid;
        const int iStatus = RunAclpeerSaying(m_host.Port(), EventLine(strCase) + "\n", c.sSender,
                                             std::string("--tls-version ") + c.sVersion, strSaid);
        EXPECT_EQ(iStatus, c.iStatus) << strCase << "\n" << strSaid;
        EXPECT_NE(strSaid.find(c.sSaid), std::string::npos) << strCase << "\n" << strSaid;
        if (c.iStatus != 0) {
            EXPECT_NE(strSaid.find("alert"), std::string::npos) << strCase << "\n" << strSaid;
            EXPECT_EQ(strSaid.find("connected to"), std::string::npos) << strCase << "\n" << strSaid;
            EXPECT_EQ(strSaid.find("waiting for"), std::string::npos) << strCase << "\n" << strSaid;
            // Nothing was written, so nothing may be lost.
            EXPECT_NE(strSaid.find("refused at the TLS handshake with 127.0.0.1:" + std::to_string(m_host.Port()) +
                                   " (said above): no event line was written"),
                      std::string::npos)
                << strCase << "\n" << strSaid;
            EXPECT_EQ(strSaid.find("may be lost"), std::string::npos) << strCase << "\n" << strSaid;
        }
    }
    ASSERT_TRUE(m_host.WaitForTotalDeliveries(2));
    testing::internal::GetCapturedStderr();
    const std::vector<CCallbackRecorder::T_DELIVERY> vDeliveries = m_host.KeptDeliveries();
    ASSERT_EQ(vDeliveries.size(), 2u);
    EXPECT_EQ(vDeliveries[0].strText, EventLine("sender over TLS 1.2"));
    EXPECT_EQ(vDeliveries[1].strText, EventLine("sender over TLS 1.3"));
}

// A sender that does not trust this host's certificate ends the handshake with an alert: the line
// names the sender as the one who refused, and what the host's operator can mend.
TEST_F(TlsHandshake, ASenderThatRefusesThisHostsCertificateIsNamedAsTheOneWhoRefused)
{
    T_TLS_SETUP setup = MutualSetup();
    setup.strMode = "tls";
    Start(setup);
    const struct {
        std::string strExtra;
        const char* sSaid;
    } vCases[] = {
        {"-CAfile " + CTlsTestFiles::Instance().Path("other-ca.pem"),
         "sender 127.0.0.1 refused this host's certificate: unknown CA (the sender does not trust the CA of the "
         "Certificate File)"},
        {"-verify_hostname wrong.example",
         "sender 127.0.0.1 refused this host's certificate: bad certificate (the sender could not verify the "
         "Certificate File's certificate: most often it does not carry the name the sender expects)"},
    };
    for (const auto& c : vCases) {
        testing::internal::CaptureStderr();
        RunSClient(m_host.Port(), EventLine(c.sSaid) + "\n", "", c.strExtra);
        // A sender served next shows that the plug-in has finished with the refused one.
        ExpectServed("sentinel", SClient(""));
        const std::string strErr = testing::internal::GetCapturedStderr();
        EXPECT_NE(strErr.find(c.sSaid), std::string::npos) << c.strExtra << "\n" << strErr;
        EXPECT_EQ(strErr.find("refused sender"), std::string::npos) << c.strExtra << "\n" << strErr;
    }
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
    Start(TlsSetup());
    RunCases({
        {"s_client without a certificate", SClient(""), nullptr},
        {"socat without a certificate", Socat(""), nullptr},
        {"TLS 1.1", SClient("", "-tls1_1 -cipher DEFAULT@SECLEVEL=0"), "unsupported protocol"},
    });
}
