// Crowds that try to fill the plug-in's TLS lobby with connections that do no work: part of a
// hello that stops, from dozens of addresses, or nothing at all from the sender's own address.
// The real sender is served within 2 s at every attempt, and the receiver thread's share of a CPU
// is said.
#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/LoopbackConnect.h"
#include "tls/TlsTestHost.h"

namespace {

using Clock = std::chrono::steady_clock;

enum E_CROWD_KIND {
    eStalledHellos,  // the first byte of a hello, then nothing; made again every 1.5-1.9 s
    eSilentLoops,    // nothing at all; made again the moment the plug-in drops it
    eSilentWaves,    // nothing at all; two more every 50 ms, each held until the plug-in drops it
    eBurst,          // the first byte of a hello, then nothing; never made again
};

// One connection of a crowd and when it is made again (never, but for a stalled hello's).
struct T_CROWD_CONNECTION {
    int fd;
    std::string strSource;
    Clock::time_point tRemake;
};

// A crowd against the port, on a thread of its own, until it goes.
class CLobbyCrowd {
public:
    CLobbyCrowd(uint16_t usPort, E_CROWD_KIND eKind, const std::vector<std::string>& vSources)
        : m_usPort(usPort), m_eKind(eKind), m_random(7), m_bStop(false), m_ullConnects(0)
    {
        for (const std::string& strSource : vSources) {
            m_vConnections.push_back(Connect(strSource));
        }
        m_thread = std::thread([this]() { Run(); });
    }
    ~CLobbyCrowd()
    {
        m_bStop = true;
        m_thread.join();
        for (const T_CROWD_CONNECTION& connection : m_vConnections) {
            close(connection.fd);
        }
    }
    CLobbyCrowd(const CLobbyCrowd&) = delete;
    CLobbyCrowd& operator=(const CLobbyCrowd&) = delete;

    uint64_t Connects() const { return m_ullConnects; }

private:
    T_CROWD_CONNECTION Connect(const std::string& strSource)
    {
        const int fd = ConnectFromLoopback(strSource, m_usPort);
        if (m_eKind == eStalledHellos || m_eKind == eBurst) {
            const char cHandshakeRecord = 0x16;
            send(fd, &cHandshakeRecord, 1, MSG_NOSIGNAL);
        }
        ++m_ullConnects;
        std::uniform_int_distribution<int> remakeMS(1500, 1900);
        const Clock::time_point tRemake = m_eKind == eStalledHellos
                                              ? Clock::now() + std::chrono::milliseconds(remakeMS(m_random))
                                              : Clock::time_point::max();
        return T_CROWD_CONNECTION{fd, strSource, tRemake};
    }

    void Run()
    {
        Clock::time_point tNextWave = Clock::now();
        while (!m_bStop) {
            std::vector<pollfd> vEntries;
            for (const T_CROWD_CONNECTION& connection : m_vConnections) {
                vEntries.push_back(pollfd{connection.fd, POLLIN, 0});
            }
            poll(vEntries.data(), vEntries.size(), 10);
            const Clock::time_point tNow = Clock::now();
            std::vector<T_CROWD_CONNECTION> vKept;
            for (std::size_t i = 0; i < m_vConnections.size(); ++i) {
                const bool bDropped = vEntries[i].revents != 0;
                if (!bDropped && tNow < m_vConnections[i].tRemake) {
                    vKept.push_back(m_vConnections[i]);
                    continue;
                }
                close(m_vConnections[i].fd);
                if (m_eKind == eStalledHellos || m_eKind == eSilentLoops) {
                    vKept.push_back(Connect(m_vConnections[i].strSource));
                }
            }
            m_vConnections.swap(vKept);
            if (m_eKind == eSilentWaves && tNow >= tNextWave) {
                m_vConnections.push_back(Connect("127.0.0.1"));
                m_vConnections.push_back(Connect("127.0.0.1"));
                tNextWave = tNow + std::chrono::milliseconds(50);
            }
        }
    }

    const uint16_t m_usPort;
    const E_CROWD_KIND m_eKind;
    std::mt19937 m_random;
    std::vector<T_CROWD_CONNECTION> m_vConnections;  // the crowd's thread's once it runs
    std::atomic<bool> m_bStop;
    std::atomic<uint64_t> m_ullConnects;
    std::thread m_thread;
};

// uiEach connections from each of uiAddresses addresses, 127.0.0.2 on.
std::vector<std::string> FromAddresses(std::size_t uiAddresses, std::size_t uiEach)
{
    std::vector<std::string> vSources;
    for (std::size_t i = 0; i < uiAddresses * uiEach; ++i) {
        vSources.push_back("127.0.0." + std::to_string(2 + i % uiAddresses));
    }
    return vSources;
}

// The CPU time the receiver thread of the model listening on usPort has used, in seconds.
double ReceiverThreadSeconds(uint16_t usPort)
{
    const std::string strName = "acl-rx:" + std::to_string(usPort);
    DIR* pTasks = opendir("/proc/self/task");
    double dSeconds = 0;
    while (dirent* pEntry = pTasks != nullptr ? readdir(pTasks) : nullptr) {
        const std::string strTask = std::string("/proc/self/task/") + pEntry->d_name;
        std::string strComm;
        std::getline(std::ifstream(strTask + "/comm"), strComm);
        if (strComm != strName) {
            continue;
        }
        std::string strStat;
        std::getline(std::ifstream(strTask + "/stat"), strStat);
        // After the name in parentheses: state is field 3, utime and stime are fields 14 and 15.
        std::istringstream fields(strStat.substr(strStat.rfind(')') + 2));
        std::string strField;
        unsigned long long ullUser = 0;
        unsigned long long ullSystem = 0;
        for (int iField = 3; iField <= 15 && fields >> strField; ++iField) {
            ullUser = iField == 14 ? std::stoull(strField) : ullUser;
            ullSystem = iField == 15 ? std::stoull(strField) : ullSystem;
        }
        dSeconds = static_cast<double>(ullUser + ullSystem) / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    if (pTasks != nullptr) {
        closedir(pTasks);
    }
    return dSeconds;
}

const int kAttempts = 10;

class TlsLobbyAttack : public CTlsHostTest {
protected:
    // One start of the real sender with strTag; true when it was served (delivered, and aclpeer
    // ended with 0), with the time until its line was delivered in dSeconds and what aclpeer said
    // in strSaid.
    bool ServeOnce(const std::string& strTag, double& dSeconds, std::string& strSaid)
    {
        const Clock::time_point tStart = Clock::now();
        int iStatus = -1;
        std::thread sender(
            [&]() { iStatus = RunAclpeerSaying(m_host.Port(), EventLine(strTag) + "\n", "sender", "", strSaid); });
        const bool bDelivered = m_host.WaitForTotalDeliveries(++m_uiStarts, 30000);
        dSeconds = std::chrono::duration<double>(Clock::now() - tStart).count();
        sender.join();
        return iStatus == 0 && bDelivered;
    }

    std::size_t m_uiStarts = 0;
};

}  // namespace

TEST_F(TlsLobbyAttack, TheRealSenderIsServedWithinTwoSecondsAtEveryAttempt)
{
    RaiseDescriptorLimit();
    const struct {
        const char* sName;
        E_CROWD_KIND eKind;
        std::vector<std::string> vSources;
    } vAttacks[] = {
        {"64 addresses, 2 stalled hellos each", eStalledHellos, FromAddresses(64, 2)},
        {"100 addresses, 2 stalled hellos each", eStalledHellos, FromAddresses(100, 2)},
        {"200 addresses, 2 stalled hellos each", eStalledHellos, FromAddresses(200, 2)},
        {"a burst of 1,000 stalled hellos from 200 addresses", eBurst, FromAddresses(200, 5)},
        {"16 silent loops from the sender's own address", eSilentLoops, std::vector<std::string>(16, "127.0.0.1")},
        {"2 silent connections every 50 ms from the sender's own address", eSilentWaves, {}},
    };
    ASSERT_TRUE(ApplyTlsSetup(m_host, MutualSetup()));
    ASSERT_TRUE(m_host.Start());
    // The 2 s are what a crowd may add to a start of this machine's: natively a sender is served
    // in under 0.1 s, under emulation in about half a second.
    double dAlone = 0;
    for (int iStart = 0; iStart < 3; ++iStart) {
        double dSeconds = 0;
        std::string strSaid;
        ASSERT_TRUE(ServeOnce("alone " + std::to_string(iStart), dSeconds, strSaid)) << strSaid;
        dAlone = std::max(dAlone, dSeconds);
    }
    const double dBound = 2.0 + (dAlone > 0.1 ? dAlone : 0);
    std::printf("a start without a crowd: %.2f s at the slowest; bound %.2f s\n", dAlone, dBound);
    for (const auto& attack : vAttacks) {
        testing::internal::CaptureStderr();
        std::unique_ptr<CLobbyCrowd> pCrowd;
        int iServedInTime = 0;
        double dSlowest = 0;
        const double dCpuBefore = ReceiverThreadSeconds(m_host.Port());
        const Clock::time_point tBegin = Clock::now();
        uint64_t ullConnects = 0;
        for (int iAttempt = 0; iAttempt < kAttempts; ++iAttempt) {
            // A burst is made afresh for each attempt, the sender 0.3 s after it.
            const bool bBurst = attack.eKind == eBurst;
            if (!pCrowd || bBurst) {
                ullConnects += pCrowd ? pCrowd->Connects() : 0;
                pCrowd.reset();
                pCrowd.reset(new CLobbyCrowd(m_host.Port(), attack.eKind, attack.vSources));
                // The burst's sender comes 0.3 s after it; the waves build up for a second.
                if (bBurst || attack.eKind == eSilentWaves) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(bBurst ? 300 : 1000));
                }
            }
            double dSeconds = 0;
            std::string strSaid;
            const bool bServed =
                ServeOnce(std::string(attack.sName) + ", attempt " + std::to_string(iAttempt), dSeconds, strSaid);
            iServedInTime += bServed && dSeconds < dBound ? 1 : 0;
            dSlowest = std::max(dSlowest, dSeconds);
            EXPECT_TRUE(bServed) << attack.sName << ", attempt " << iAttempt << "\n" << strSaid;
            EXPECT_LT(dSeconds, dBound) << attack.sName << ", attempt " << iAttempt << "\n" << strSaid;
        }
        ullConnects += pCrowd->Connects();
        pCrowd.reset();
        const double dElapsed = std::chrono::duration<double>(Clock::now() - tBegin).count();
        const double dCpu = ReceiverThreadSeconds(m_host.Port()) - dCpuBefore;
        const std::string strErr = testing::internal::GetCapturedStderr();
        EXPECT_EQ(strErr.find("every TLS handshake place is taken"), std::string::npos) << attack.sName << "\n"
                                                                                        << strErr.substr(0, 4096);
        std::printf(
            "%s: %d of %d served within the bound, the slowest in %.2f s; %llu connects, %.0f a second; the "
            "receiver thread used %.1f %% of a CPU\n",
            attack.sName, iServedInTime, kAttempts, dSlowest, static_cast<unsigned long long>(ullConnects),
            static_cast<double>(ullConnects) / dElapsed, 100 * dCpu / dElapsed);
    }
}
