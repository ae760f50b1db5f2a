// The TLS connection after and around the handshake, through the built plug-in: senders of the
// wrong kind, a stalled handshake, and a flood that must arrive whole while the sender is silent.
#include <gtest/gtest.h>
#include <valgrind/valgrind.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "tests/support/ProcessStatus.h"
#include "tests/support/TestPeer.h"
#include "tls/TlsTestFiles.h"
#include "tls/TlsTestHost.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

const unsigned int kRestore = 3601;
const unsigned int kLost = 3600;

class TlsStream : public CTlsHostTest {
protected:
    void StartMutual()
    {
        ASSERT_TRUE(ApplyTlsSetup(m_host, MutualSetup()));
        ASSERT_TRUE(m_host.Start());
    }

    // A connected plain peer that the plug-in has accepted.
    void ConnectAccepted(CTestPeer& peer)
    {
        const int iBefore = CountProcEntries("fd");
        ASSERT_TRUE(peer.Connect(m_host.Port()));
        ASSERT_TRUE(WaitUntil([iBefore]() { return CountProcEntries("fd") > iBefore + 1; }, 10000));
    }
};

}  // namespace

TEST_F(TlsStream, PlainTextSenderToATlsPortIsRefusedAndDeliversNothing)
{
    StartMutual();
    testing::internal::CaptureStderr();
    CTestPeer peer;
    ASSERT_TRUE(peer.Connect(m_host.Port()));
    ASSERT_TRUE(peer.Send(EventLine("plain") + "\n"));
    const bool bClosed = peer.WaitForClose(10000);
    RunSClient(m_host.Port(), EventLine("sentinel") + "\n", "sender");
    const bool bSentinel = m_host.WaitForTotalDeliveries(1);
    const std::string strErr = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(bClosed);
    ASSERT_TRUE(bSentinel);
    ASSERT_EQ(m_host.KeptDeliveries().size(), 1u);
    EXPECT_EQ(m_host.KeptDeliveries()[0].strText, EventLine("sentinel"));
    EXPECT_NE(strErr.find("refused sender 127.0.0.1: TLS handshake failed: "), std::string::npos) << strErr;
    // The model's 3601, then the sentinel's.
    EXPECT_EQ(m_host.EventIDs()[1], kRestore);
    EXPECT_LE(m_host.Events().size(), 3u);
}

// The client's hello is read as bytes that match no channel; with no answer the client says
// nothing more, and the inactivity limit ends the connection.
TEST_F(TlsStream, TlsSenderToAPlainPortDeliversNothingAndItsConnectionEnds)
{
    ASSERT_TRUE(m_host.Start());
    RunSClient(m_host.Port(), EventLine("tls") + "\n", "sender");
    ASSERT_TRUE(m_host.WaitForEventCount(3, 40000));
    EXPECT_EQ(m_host.EventIDs()[1], kRestore);
    EXPECT_EQ(m_host.EventIDs()[2], kLost);
    EXPECT_TRUE(m_host.KeptDeliveries().empty());
}

TEST_F(TlsStream, StalledHandshakeIsCutAfterTenSeconds)
{
    StartMutual();
    testing::internal::CaptureStderr();
    CTestPeer peer;
    ConnectAccepted(peer);
    const Clock::time_point tAccepted = Clock::now();
    const bool bClosed = peer.WaitForClose(40000);
    const double dSeconds = std::chrono::duration<double>(Clock::now() - tAccepted).count();
    RunSClient(m_host.Port(), EventLine("sentinel") + "\n", "sender");
    const bool bSentinel = m_host.WaitForTotalDeliveries(1);
    const std::string strErr = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bClosed);
    EXPECT_GE(dSeconds, 9.5);
    EXPECT_TRUE(bSentinel);
    EXPECT_NE(strErr.find("refused sender 127.0.0.1: TLS handshake not finished within 10 s"), std::string::npos)
        << strErr;
}

// The 10 s of the handshake never hold up a stop: Disconnect(true) takes its usual worker pass.
TEST_F(TlsStream, DisconnectIsNotHeldUpByAStalledHandshake)
{
    StartMutual();
    CTestPeer peer;
    ConnectAccepted(peer);
    const Clock::time_point tStart = Clock::now();
    EXPECT_TRUE(m_host->Disconnect(true));
    EXPECT_LT(Clock::now() - tStart, seconds(5));
    EXPECT_TRUE(peer.WaitForClose(5000));
    EXPECT_TRUE(m_host->Connect(true));
    RunSClient(m_host.Port(), EventLine("after") + "\n", "sender");
    EXPECT_TRUE(m_host.WaitForTotalDeliveries(1));
}

// Every line arrives once and in order while the sender, holding the connection, sends nothing
// more: bytes that the session has decrypted are served without waiting for the network.
TEST_F(TlsStream, FloodArrivesWholeAndInOrderWhileTheSenderIsSilent)
{
    StartMutual();
    const unsigned int uiLines = RUNNING_ON_VALGRIND ? 2000 : 100000;
    std::string strLines;
    for (unsigned int i = 0; i < uiLines; ++i) {
        strLines += EventLine(std::to_string(i)) + "\n";
    }
    const std::string strPidFile = CTlsTestFiles::Instance().Path("aclpeer-" + std::to_string(getpid()) + ".pid");
    RunShell(AclpeerCommand(m_host.Port(), strLines, "sender", "--flood --hold --keepalive 0") + " & echo $! >" +
             strPidFile);
    const bool bAll = m_host.WaitForTotalDeliveries(uiLines, RUNNING_ON_VALGRIND ? 300000 : 60000);
    RunShell("kill $(cat " + strPidFile + ")");
    ASSERT_TRUE(bAll) << m_host.KeptDeliveries().size() << " of " << uiLines;
    const std::vector<CCallbackRecorder::T_DELIVERY> vDeliveries = m_host.KeptDeliveries();
    ASSERT_EQ(vDeliveries.size(), uiLines);
    for (unsigned int i = 0; i < uiLines; ++i) {
        ASSERT_EQ(vDeliveries[i].strText, EventLine(std::to_string(i))) << "line " << i;
    }
}

// Senders that write and close without reading a byte: whatever the plug-in wrote after the
// handshake would lie unread at their close, which makes their system reset the connection and
// throw away the lines it had not yet sent. 10,000 lines of 45 bytes go in one write.
TEST_F(TlsStream, SendersThatOnlyWriteLoseNoLine)
{
    const struct {
        const char* sName;
        bool bMutual;
        std::function<int(uint16_t uiPort, const std::string& strLines)> fnClient;
    } vCases[] = {
        {"Python in tls mode", false,
         [](uint16_t uiPort, const std::string& strLines) { return RunWriteOnlySender(uiPort, strLines, ""); }},
        {"Python in mutual mode", true,
         [](uint16_t uiPort, const std::string& strLines) { return RunWriteOnlySender(uiPort, strLines, "sender"); }},
        {"s_client in mutual mode", true,
         [](uint16_t uiPort, const std::string& strLines) { return RunSClient(uiPort, strLines, "sender"); }},
        {"s_client in mutual mode, TLS 1.2", true,
         [](uint16_t uiPort, const std::string& strLines) {
             return RunSClient(uiPort, strLines, "sender", "-tls1_2");
         }},
    };
    const unsigned int uiLines = 10000;
    for (const auto& c : vCases) {
        CRecordingHost host;
        ASSERT_TRUE(host.AddChannel(kTlsChannel, 3, 5));
        ASSERT_TRUE(ApplyTlsSetup(host, c.bMutual ? MutualSetup() : TlsSetup())) << c.sName;
        ASSERT_TRUE(host.Start()) << c.sName;
        std::string strLines;
        for (unsigned int i = 0; i < uiLines; ++i) {
            strLines += EventLine(std::to_string(10000 + i)) + "\n";
        }
        EXPECT_EQ(c.fnClient(host.Port(), strLines), 0) << c.sName;
        EXPECT_TRUE(host.WaitForTotalDeliveries(uiLines, 30000)) << c.sName;
        EXPECT_TRUE(host.WaitForEventCount(3)) << c.sName << ": the sender's 3601 and 3600";
        EXPECT_EQ(host.TotalDeliveries(), uiLines) << c.sName;
    }
}
