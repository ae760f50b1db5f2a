// What the plug-in offers a TLS client, as testssl.sh judges it: protocols, suites, the server's
// order and the known attacks on them. An RSA certificate is the one that would let RSA key
// exchange and CBC suites in, so the scan uses it.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <fstream>
#include <set>
#include <string>

#include "tls/TlsTestFiles.h"
#include "tls/TlsTestHost.h"

namespace {

// The severities testssl.sh gives a weakness; OK, INFO and its own notes (WARN, DEBUG) are none.
const std::set<std::string> kFlags = {"LOW", "MEDIUM", "HIGH", "CRITICAL"};

class TlsScan : public CTlsHostTest {
protected:
    // testssl.sh's findings about the plug-in's port, or a failed assertion.
    void Scan(nlohmann::json& jFindings)
    {
        ASSERT_EQ(RunShell("command -v testssl >/dev/null"), 0) << "testssl (Debian's testssl.sh) is not installed";
        const std::string strJson = CTlsTestFiles::Instance().Path("scan-" + std::to_string(getpid()) + ".json");
        // Protocols, cipher categories, forward secrecy, server preference, vulnerabilities.
        RunShell("timeout -k 5 600 testssl --quiet --color 0 --warnings off --jsonfile " + strJson +
                 " -p -s -f -P -U 127.0.0.1:" + std::to_string(m_host.Port()) + " >/dev/null 2>&1");
        std::ifstream file(strJson);
        jFindings = nlohmann::json::parse(file, nullptr, false);
        ASSERT_TRUE(jFindings.is_array()) << "no findings in " << strJson;
    }

    static std::string FindingOf(const nlohmann::json& jFindings, const std::string& strID)
    {
        for (const nlohmann::json& jFinding : jFindings) {
            if (jFinding.value("id", "") == strID) {
                return jFinding.value("finding", "");
            }
        }
        return "(no finding " + strID + ")";
    }
};

}  // namespace

TEST_F(TlsScan, TestsslRaisesNoFlagOnWhatThePlugInOffers)
{
    ASSERT_TRUE(ApplyTlsSetup(m_host, T_TLS_SETUP{"tls", "rsa-plugin.pem", "rsa-plugin.key", "", ""}));
    ASSERT_TRUE(m_host.Start());
    testing::internal::CaptureStderr();
    nlohmann::json jFindings;
    Scan(jFindings);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(HasFatalFailure());
    for (const nlohmann::json& jFinding : jFindings) {
        EXPECT_EQ(kFlags.count(jFinding.value("severity", "")), 0u) << jFinding.dump();
    }
    // The scan reached the plug-in: both versions seen, the server's order found.
    EXPECT_EQ(FindingOf(jFindings, "TLS1_2").rfind("offered", 0), 0u) << FindingOf(jFindings, "TLS1_2");
    EXPECT_EQ(FindingOf(jFindings, "TLS1_3").rfind("offered", 0), 0u) << FindingOf(jFindings, "TLS1_3");
    EXPECT_EQ(FindingOf(jFindings, "cipher_order").rfind("server", 0), 0u) << FindingOf(jFindings, "cipher_order");
}
