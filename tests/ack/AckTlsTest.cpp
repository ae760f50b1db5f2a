// The acknowledged stream inside TLS, with a sender that nobody here wrote: openssl s_client
// names the stream, sends numbered events and reads the plug-in's confirmations.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tls/TlsTestFiles.h"
#include "tls/TlsTestHost.h"

namespace {

// Checks the acknowledged stream over TLS with a client certificate, once with openssl s_client
// and once with aclpeer as the sender. Both tests set up TLS and the acknowledged delivery before
// the host starts, run the sender to its end, and then compare the lines that reached the host's
// channel. The first also reads the confirmations as they came over the session, the second the
// number that aclpeer left in its spool.
class AckTls : public CTlsHostTest {};

std::string ReadAll(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(AckTls, ConfirmationsTravelInsideTheSessionAndALineSentAgainIsSkipped)
{
    ASSERT_TRUE(ApplyTlsSetup(m_host, MutualSetup()));
    ASSERT_TRUE(m_host.SetSourceSetting("UID_AC_LENEL_DELIVERY", "acknowledged"));
    ASSERT_TRUE(m_host.Start());
    const CTlsTestFiles& files = CTlsTestFiles::Instance();
    const std::string strOut = files.Path("ack-tls.out");
    // Number 1 is sent again after 2, so the host has to know it by its number and deliver two
    // events, not three.
    std::ofstream(files.Path("ack-tls-lines.txt"))
        << "STREAM tls-door i1\n1 " << EventLine("a") << "\n2 " << EventLine("b") << "\n1 " << EventLine("a") << "\n{}\n";
    // The sender stays until the confirmation of line 2 has come back through the session.
    const std::string strCommand =
        "timeout -k 5 60 sh -c '{ cat " + files.Path("ack-tls-lines.txt") + "; until grep -q \"^ACK 2\" " + strOut +
        "; do sleep 0.05; done; } | openssl s_client -connect 127.0.0.1:" + std::to_string(m_host.Port()) +
        " -quiet -no_ign_eof -verify_return_error -CAfile " + files.Path("ca.pem") + " -cert " +
        files.Path("sender.pem") + " -key " + files.Path("sender.key") + " >" + strOut + " 2>/dev/null'";
    // The shell reports the status of s_client, the last command of the pipe, and timeout turns a
    // hang into a nonzero status. A failure prints whatever confirmations had arrived.
    EXPECT_EQ(RunShell(strCommand), 0) << ReadAll(strOut);
    // ACK 0 answers the STREAM line of a stream with nothing recorded yet. The comparison is
    // exact, so the repeated line must not bring a confirmation of its own.
    EXPECT_EQ(ReadAll(strOut), "ACK 0\nACK 2\n");
    ASSERT_TRUE(m_host.WaitForTotalDeliveries(2));
    const std::vector<std::string> vExpected = {EventLine("a"), EventLine("b")};
    EXPECT_EQ(m_host.Lines(kTlsChannel), vExpected);
}

TEST_F(AckTls, AclpeerSendsAnAcknowledgedStreamOverTlsAndEndsOnceEverythingIsConfirmed)
{
    ASSERT_TRUE(ApplyTlsSetup(m_host, MutualSetup()));
    ASSERT_TRUE(m_host.SetSourceSetting("UID_AC_LENEL_DELIVERY", "acknowledged"));
    ASSERT_TRUE(m_host.Start());
    const std::string strSpool = CTlsTestFiles::Instance().Path("ack-tls-spool");
    const std::string strLines = EventLine("a") + "\n" + EventLine("b") + "\n" + EventLine("c") + "\n";
    // Status 0 is the sender's word that it ended in order; the spool is read only afterwards.
    EXPECT_EQ(RunShell(AclpeerCommand(m_host.Port(), strLines, "sender", "--ack --spool " + strSpool)), 0);
    ASSERT_TRUE(m_host.WaitForTotalDeliveries(3));
    const std::vector<std::string> vExpected = {EventLine("a"), EventLine("b"), EventLine("c")};
    EXPECT_EQ(m_host.Lines(kTlsChannel), vExpected);
    // The confirmed number is kept as 20 digits with leading zeros, here 3 for the three lines
    // sent.
    EXPECT_EQ(ReadAll(strSpool + "/confirmed"), "00000000000000000003\n");
}
