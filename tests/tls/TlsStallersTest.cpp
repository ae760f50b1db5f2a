// Connections that never start their TLS handshake, held open and made again the moment the
// plug-in drops them, against the sender that proves itself: it is served all the same.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackAddress.h"
#include "tls/TlsTestHost.h"

namespace {

using Clock = std::chrono::steady_clock;

// Stallers from the given loopback addresses, each connected at once and again whenever the
// plug-in closes it, sending nothing, until the crowd goes.
class CStallerCrowd {
public:
    CStallerCrowd(uint16_t usPort, const std::vector<std::string>& vSources)
        : m_usPort(usPort), m_vSources(vSources), m_bStop(false), m_uiConnects(0), m_thread([this]() { Run(); })
    {
    }
    ~CStallerCrowd()
    {
        m_bStop = true;
        m_thread.join();
    }
    CStallerCrowd(const CStallerCrowd&) = delete;
    CStallerCrowd& operator=(const CStallerCrowd&) = delete;

    uint64_t Connects() const { return m_uiConnects; }

private:
    int Connect(const std::string& strSource)
    {
        const int iSocket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in source = LoopbackAddress(0, ntohl(inet_addr(strSource.c_str())));
        const sockaddr_in target = LoopbackAddress(m_usPort);
        bind(iSocket, reinterpret_cast<const sockaddr*>(&source), sizeof(source));
        connect(iSocket, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
        ++m_uiConnects;
        return iSocket;
    }

    void Run()
    {
        std::vector<pollfd> vEntries;
        for (const std::string& strSource : m_vSources) {
            vEntries.push_back(pollfd{Connect(strSource), POLLIN, 0});
        }
        while (!m_bStop) {
            if (poll(vEntries.data(), vEntries.size(), 50) <= 0) {
                continue;
            }
            for (std::size_t i = 0; i < vEntries.size(); ++i) {
                char cByte = 0;
                if (vEntries[i].revents != 0 && recv(vEntries[i].fd, &cByte, 1, 0) <= 0) {
                    close(vEntries[i].fd);
                    vEntries[i].fd = Connect(m_vSources[i]);
                }
            }
        }
        for (const pollfd& entry : vEntries) {
            close(entry.fd);
        }
    }

    const uint16_t m_usPort;
    const std::vector<std::string> m_vSources;
    std::atomic<bool> m_bStop;
    std::atomic<uint64_t> m_uiConnects;
    std::thread m_thread;
};

class TlsStallers : public CTlsHostTest {};

}  // namespace

// 16 stallers from one address and 64 from 16 others, more than the plug-in keeps pending.
TEST_F(TlsStallers, TheRealSenderIsServedWithinTwoSecondsWhileStallersAttack)
{
    ASSERT_TRUE(ApplyTlsSetup(m_host, MutualSetup()));
    ASSERT_TRUE(m_host.Start());
    std::vector<std::string> vSources(16, "127.0.0.2");
    for (int iAddress = 1; iAddress <= 16; ++iAddress) {
        vSources.insert(vSources.end(), 4, "127.0.1." + std::to_string(iAddress));
    }
    testing::internal::CaptureStderr();
    {
        CStallerCrowd crowd(m_host.Port(), vSources);
        ASSERT_TRUE(WaitUntil([&crowd, &vSources]() { return crowd.Connects() >= vSources.size(); }));
        for (int iRound = 0; iRound < 3; ++iRound) {
            const std::string strLine = EventLine("real sender " + std::to_string(iRound));
            const Clock::time_point tStart = Clock::now();
            int iStatus = -1;
            std::thread sender(
                [this, &strLine, &iStatus]() { iStatus = RunAclpeer(m_host.Port(), strLine + "\n", "sender"); });
            const bool bServed = m_host.WaitForTotalDeliveries(static_cast<std::size_t>(iRound) + 1, 30000);
            const double dSeconds = std::chrono::duration<double>(Clock::now() - tStart).count();
            sender.join();
            EXPECT_TRUE(bServed) << "round " << iRound;
            EXPECT_LT(dSeconds, 2.0) << "round " << iRound;
            EXPECT_EQ(iStatus, 0) << "round " << iRound;
        }
        // The plug-in paces what it drops, so the stallers' reconnecting stays a trickle (a few
        // hundred connections in these seconds) rather than a spin.
        EXPECT_LT(crowd.Connects(), 5000u);
    }
    const std::string strErr = testing::internal::GetCapturedStderr();
    EXPECT_NE(strErr.find("refused sender 127.0.0.2: TLS handshake unfinished, dropped for a newer connection from "
                          "this address"),
              std::string::npos)
        << strErr;
    const std::vector<CCallbackRecorder::T_DELIVERY> vDeliveries = m_host.KeptDeliveries();
    ASSERT_EQ(vDeliveries.size(), 3u);
    EXPECT_EQ(vDeliveries[2].strText, EventLine("real sender 2"));
}
