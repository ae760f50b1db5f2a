// Connections that never start their TLS handshake, held open and made again the moment the
// plug-in drops them, against the sender that proves itself: it is served all the same.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackConnect.h"
#include "tls/HandshakeHammer.h"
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
        ++m_uiConnects;
        return ConnectFromLoopback(strSource, m_usPort, SOCK_NONBLOCK);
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

// uiCount stallers spread evenly over uiAddresses loopback addresses from 127.0.1.1 on.
std::vector<std::string> Spread(std::size_t uiCount, std::size_t uiAddresses)
{
    std::vector<std::string> vSources;
    for (std::size_t i = 0; i < uiCount; ++i) {
        vSources.push_back("127.0.1." + std::to_string(1 + i % uiAddresses));
    }
    return vSources;
}

class TlsStallers : public CTlsHostTest {};

}  // namespace

// Crowds larger than the plug-in keeps pending, from one address up to 64 of them; in each the
// real sender connects three times and is served within 2 s every time, beside what the same
// sender takes on this machine with no stallers (an emulated aclpeer takes seconds alone).
TEST_F(TlsStallers, TheRealSenderIsServedWithinTwoSecondsWhileStallersAttack)
{
    RaiseDescriptorLimit();
    std::vector<std::string> vFromOneAndSixteen(16, "127.0.0.2");
    for (const std::string& strSource : Spread(64, 16)) {
        vFromOneAndSixteen.insert(vFromOneAndSixteen.end(), strSource);
    }
    const struct {
        const char* sName;
        std::vector<std::string> vSources;
        bool bMutual;
    } vCrowds[] = {
        {"16 from one address and 64 from 16 others", vFromOneAndSixteen, true},
        {"300 from one address", std::vector<std::string>(300, "127.0.0.2"), true},
        {"224 from 16 addresses", Spread(224, 16), true},
        {"250 from 64 addresses, tls mode", Spread(250, 64), false},
        {"1,000 from 64 addresses", Spread(1000, 64), true},
        {"1,000 from 64 addresses, tls mode", Spread(1000, 64), false},
    };
    for (const auto& crowd : vCrowds) {
        CRecordingHost host;
        ASSERT_TRUE(host.AddChannel(kTlsChannel, 3, 5));
        host.KeepLines();
        ASSERT_TRUE(ApplyTlsSetup(host, crowd.bMutual ? MutualSetup() : TlsSetup()));
        ASSERT_TRUE(host.Start());
        const std::string strSender = crowd.bMutual ? "sender" : "";
        std::size_t uiSent = 0;
        // The seconds until the host has the sender's line; the sender must have ended well.
        auto fnServe = [&](const std::string& strRound) {
            const std::string strLine = EventLine(std::string(crowd.sName) + ", " + strRound);
            const Clock::time_point tStart = Clock::now();
            int iStatus = -1;
            std::string strSaid;
            std::thread sender([&host, &strLine, &strSender, &iStatus, &strSaid]() {
                iStatus = RunAclpeerSaying(host.Port(), strLine + "\n", strSender, "", strSaid);
            });
            const bool bServed = host.WaitForTotalDeliveries(++uiSent, 30000);
            const double dSeconds = std::chrono::duration<double>(Clock::now() - tStart).count();
            sender.join();
            EXPECT_TRUE(bServed) << crowd.sName << ", " << strRound;
            EXPECT_EQ(iStatus, 0) << crowd.sName << ", " << strRound << "\n" << strSaid;
            return dSeconds;
        };
        const double dAlone = fnServe("alone");
        testing::internal::CaptureStderr();
        {
            CStallerCrowd stallers(host.Port(), crowd.vSources);
            ASSERT_TRUE(WaitUntil([&stallers, &crowd]() { return stallers.Connects() >= crowd.vSources.size(); }));
            for (int iRound = 0; iRound < 3; ++iRound) {
                // Thrice the time alone, for a busy machine's spread between two runs.
                EXPECT_LT(fnServe("round " + std::to_string(iRound)), 2.0 + 3 * dAlone)
                    << crowd.sName << ", round " << iRound << "; " << dAlone << " s alone";
            }
        }
        const std::string strErr = testing::internal::GetCapturedStderr();
        // A crowd that fits in the lobby's 128 places is left waiting there.
        EXPECT_EQ(strErr.find("TLS handshake unfinished, dropped for a newer connection") != std::string::npos,
                  crowd.vSources.size() > 128)
            << crowd.sName << "\n"
            << strErr.substr(0, 4096);
        const std::vector<CCallbackRecorder::T_DELIVERY> vDeliveries = host.KeptDeliveries();
        ASSERT_EQ(vDeliveries.size(), 4u) << crowd.sName;
        EXPECT_EQ(vDeliveries[3].strText, EventLine(std::string(crowd.sName) + ", round 2"));
    }
}

// Real handshakes from one address in 16 loops, each closing once the plug-in has answered its
// hello: the address gets its budget of handshakes and no more, and the real sender is served.
TEST_F(TlsStallers, OneAddressGetsItsBudgetOfHandshakesAndTheRealSenderIsServed)
{
    ASSERT_TRUE(ApplyTlsSetup(m_host, MutualSetup()));
    ASSERT_TRUE(m_host.Start());
    testing::internal::CaptureStderr();
    const Clock::time_point tStart = Clock::now();
    uint64_t ullAnswered = 0;
    uint64_t ullConnected = 0;
    {
        CHandshakeHammer hammer(m_host.Port(), "127.0.0.2", 16);
        // Generous: under emulation a handshake costs both sides far more than natively.
        ASSERT_TRUE(WaitUntil([&hammer]() { return hammer.Answered() >= 16; }, 60000));
        for (int iRound = 0; iRound < 3; ++iRound) {
            const std::string strLine = EventLine("real sender " + std::to_string(iRound));
            const Clock::time_point tSent = Clock::now();
            int iStatus = -1;
            std::thread sender(
                [this, &strLine, &iStatus]() { iStatus = RunAclpeer(m_host.Port(), strLine + "\n", "sender"); });
            const bool bServed = m_host.WaitForTotalDeliveries(static_cast<std::size_t>(iRound) + 1, 30000);
            const double dSeconds = std::chrono::duration<double>(Clock::now() - tSent).count();
            sender.join();
            EXPECT_TRUE(bServed) << "round " << iRound;
            // Generous beside the crowds' 2 s: the loops' handshakes share the machine with it.
            EXPECT_LT(dSeconds, 5.0) << "round " << iRound;
            EXPECT_EQ(iStatus, 0) << "round " << iRound;
        }
        ullAnswered = hammer.Answered();
        ullConnected = hammer.Connected();
    }
    const double dSeconds = std::chrono::duration<double>(Clock::now() - tStart).count();
    const std::string strErr = testing::internal::GetCapturedStderr();
    // The budget's burst and rate over the time the loops ran, and one loop's last attempt each.
    const double dBudget = 32 + 16 * dSeconds + 16;
    EXPECT_LE(static_cast<double>(ullAnswered), dBudget) << "in " << dSeconds << " s";
    if (static_cast<double>(ullConnected) <= dBudget) {
        // Under emulation the loops' own handshakes are too slow to go over the budget.
        std::printf("the loops connected %llu times in %.1f s, within the budget: its refusal not reached\n",
                    static_cast<unsigned long long>(ullConnected), dSeconds);
        return;
    }
    EXPECT_NE(strErr.find("refused sender 127.0.0.2: more than 16 TLS handshakes a second from this address"),
              std::string::npos)
        << strErr.substr(0, 4096);
}
