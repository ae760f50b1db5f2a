// TCP's liveness checks on the sender's connection: set on the socket the receiver accepted, and
// seen to end a connection whose sender's host has forgotten it, long before the 15 s limit.
#include "MetadataModel3rdParty/MetadataModelACLenel/LenelReceiver.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/PeerKeepAlive.h"
#include "tests/receiver/RecordingSink.h"
#include "tests/support/FreePort.h"
#include "tests/support/TestPeer.h"

namespace {

using Clock = std::chrono::steady_clock;

uint16_t PortOf(int iFd, bool bPeer)
{
    sockaddr_in address {};
    socklen_t uiLen = sizeof(address);
    sockaddr* pAddress = reinterpret_cast<sockaddr*>(&address);
    const int iResult = bPeer ? getpeername(iFd, pAddress, &uiLen) : getsockname(iFd, pAddress, &uiLen);
    return iResult == 0 && address.sin_family == AF_INET ? ntohs(address.sin_port) : 0;
}

// The receiver runs in this process, so its end of the connection is one of this process's
// descriptors: the one on the receiver's port whose other end is the peer's port; -1 if none.
int AcceptedDescriptor(uint16_t usReceiverPort, uint16_t usPeerPort)
{
    int iFound = -1;
    DIR* pDir = opendir("/proc/self/fd");
    for (dirent* pEntry = readdir(pDir); pEntry != nullptr && iFound < 0; pEntry = readdir(pDir)) {
        const int iFd = std::atoi(pEntry->d_name);
        if (PortOf(iFd, false) == usReceiverPort && PortOf(iFd, true) == usPeerPort) {
            iFound = iFd;
        }
    }
    closedir(pDir);
    return iFound;
}

int IntOption(int iFd, int iLevel, int iName)
{
    int iValue = -1;
    socklen_t uiLen = sizeof(iValue);
    getsockopt(iFd, iLevel, iName, &iValue, &uiLen);
    return iValue;
}

class LenelReceiverKeepAlive : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_settings.iPort = FindFreePort();
        ASSERT_TRUE(m_receiver.Start(m_settings));
        ASSERT_TRUE(m_peer.Connect(Port()));
        ASSERT_TRUE(m_peer.Send("first\n"));
        ASSERT_TRUE(m_sink.WaitForLines(1));
    }
    void TearDown() override { EXPECT_TRUE(m_receiver.Stop()); }

    uint16_t Port() const { return static_cast<uint16_t>(m_settings.iPort); }

    T_RECEIVER_SETTINGS m_settings;
    CRecordingSink m_sink;
    LenelReceiver m_receiver {m_sink};
    CTestPeer m_peer;
};

}  // namespace

TEST_F(LenelReceiverKeepAlive, TurnsOnProbesThatGiveUpBeforeTheInactivityLimit)
{
    const int iFd = AcceptedDescriptor(Port(), m_peer.LocalPort());
    ASSERT_GE(iFd, 0);
    EXPECT_EQ(IntOption(iFd, SOL_SOCKET, SO_KEEPALIVE), 1);
    const int iIdleS = IntOption(iFd, IPPROTO_TCP, TCP_KEEPIDLE);
    const int iIntervalS = IntOption(iFd, IPPROTO_TCP, TCP_KEEPINTVL);
    const int iProbes = IntOption(iFd, IPPROTO_TCP, TCP_KEEPCNT);
    const int iUserTimeoutMS = IntOption(iFd, IPPROTO_TCP, TCP_USER_TIMEOUT);
    EXPECT_EQ(iIdleS, CPeerKeepAlive::kIdleS);
    EXPECT_EQ(iIntervalS, CPeerKeepAlive::kIntervalS);
    EXPECT_EQ(iProbes, CPeerKeepAlive::kProbes);
    // The user time-out, which also ends a connection that probes found dead, lets every probe go
    // out first, and both come before the inactivity limit would end the connection.
    EXPECT_EQ(iUserTimeoutMS, (iIdleS + iIntervalS * iProbes) * 1000);
    EXPECT_LT(iUserTimeoutMS, 15000);
}

// Without the probes only the inactivity limit would end it, 16 s later.
TEST_F(LenelReceiverKeepAlive, EndsAConnectionItsSendersHostForgotAndServesTheNextSender)
{
    if (!m_peer.Vanish()) {
        GTEST_SKIP() << "making a half-open connection needs CAP_NET_ADMIN";
    }
    const Clock::time_point vanished = Clock::now();
    CTestPeer next;
    ASSERT_TRUE(next.Connect(Port()));
    ASSERT_TRUE(next.Send("next\n"));
    ASSERT_TRUE(m_sink.WaitForLines(2, std::chrono::seconds(12)));
    const double dServedS = std::chrono::duration<double>(Clock::now() - vanished).count();
    const std::vector<std::string> vExpected {CRecordingSink::kPeerUp, "first", CRecordingSink::kPeerDown,
                                              CRecordingSink::kPeerUp, "next"};
    EXPECT_EQ(m_sink.Calls(), vExpected);
    std::printf("next sender served %.1f s after the first one's host forgot it\n", dServedS);
}
