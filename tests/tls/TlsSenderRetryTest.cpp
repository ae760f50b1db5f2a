// aclpeer and a TLS connection that ends before any alert, as when a busy lobby drops it or the
// network fails: a fault to try again after, not a refusal.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/support/FreePort.h"
#include "tests/support/LoopbackAddress.h"
#include "tls/TlsTestHost.h"

namespace {

// Listens on usPort, takes one connection, reads the sender's hello and ends the connection
// without a word: with a reset, or with the end of the stream.
void DropOneConnection(uint16_t usPort, bool bReset)
{
    // Not inherited by the sender's process, which starts meanwhile: it would keep the port.
    const int fdListen = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int iOn = 1;
    setsockopt(fdListen, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof iOn);
    const sockaddr_in address = LoopbackAddress(usPort);
    ASSERT_EQ(bind(fdListen, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(fdListen, 1), 0);
    pollfd entry{fdListen, POLLIN, 0};
    ASSERT_GT(poll(&entry, 1, 30000), 0);
    const int fd = accept4(fdListen, nullptr, nullptr, SOCK_CLOEXEC);
    close(fdListen);
    char sHello[512];
    pollfd hello{fd, POLLIN, 0};
    EXPECT_GT(poll(&hello, 1, 30000), 0);
    EXPECT_GT(recv(fd, sHello, sizeof sHello, 0), 0);
    if (!bReset) {
        shutdown(fd, SHUT_WR);
        EXPECT_GT(poll(&hello, 1, 30000), 0);
        while (recv(fd, sHello, sizeof sHello, 0) > 0) {
        }
    }
    // Closed with a reset in both cases, once aclpeer has closed its end, so that nothing of
    // this connection keeps the port from the plug-in.
    const linger reset{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    close(fd);
}

class TlsSenderRetry : public CTlsHostTest {};

}  // namespace

// The first connection ends during the handshake; aclpeer tries again after its pause, and is
// served by the plug-in, which listens on that port only now.
TEST_F(TlsSenderRetry, AclpeerTriesAgainWhenTheHandshakeEndsBeforeAnyAlert)
{
    const uint16_t usPort = FindFreePort();
    ASSERT_TRUE(m_host.SetPort(usPort));
    ASSERT_TRUE(ApplyTlsSetup(m_host, MutualSetup()));
    const struct {
        const char* sName;
        bool bReset;
        const char* sVersion;
    } vCases[] = {
        {"the end of the stream, TLS 1.2", false, "1.2"},
        {"a reset, TLS 1.3", true, "1.3"},
    };
    std::size_t uiDelivered = 0;
    for (const auto& c : vCases) {
        int iStatus = -1;
        std::string strSaid;
        std::thread sender([&]() {
            iStatus = RunAclpeerSaying(usPort, EventLine(c.sName) + "\n", "sender",
                                       std::string("--tls-version ") + c.sVersion, strSaid);
        });
        DropOneConnection(usPort, c.bReset);
        ASSERT_TRUE(m_host.Start()) << c.sName;
        sender.join();
        EXPECT_EQ(iStatus, 0) << c.sName << "\n" << strSaid;
        EXPECT_NE(strSaid.find("the TLS handshake ended before any alert"), std::string::npos) << c.sName << "\n"
                                                                                               << strSaid;
        EXPECT_NE(strSaid.find("connected to"), std::string::npos) << c.sName << "\n" << strSaid;
        EXPECT_TRUE(m_host.WaitForTotalDeliveries(++uiDelivered)) << c.sName;
        ASSERT_TRUE(m_host.Stop()) << c.sName;
    }
}
