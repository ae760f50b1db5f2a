#include "tests/tools/ToolProcess.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "tests/support/FreePort.h"
#include "tests/support/Wait.h"

namespace {

const std::chrono::seconds TOOL_TIMEOUT(30);

// A bare listener on 127.0.0.1 that records every byte aclpeer sends.
class CRecordingListener {
public:
    CRecordingListener()
    {
        m_fdListen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_fdListen, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(m_fdListen, 1);
        socklen_t uiLen = sizeof addr;
        getsockname(m_fdListen, reinterpret_cast<sockaddr*>(&addr), &uiLen);
        m_iPort = ntohs(addr.sin_port);
    }
    ~CRecordingListener()
    {
        if (m_fdPeer >= 0) {
            close(m_fdPeer);
        }
        close(m_fdListen);
    }
    int GetPort() const { return m_iPort; }

    // Accepts the peer if needed and reads until fnDone holds for everything read, or the time-out.
    bool ReadUntil(const std::function<bool(const std::string&)>& fnDone, std::chrono::milliseconds timeout)
    {
        auto tEnd = std::chrono::steady_clock::now() + timeout;
        while (!fnDone(m_strReceived) && std::chrono::steady_clock::now() < tEnd) {
            int fd = m_fdPeer >= 0 ? m_fdPeer : m_fdListen;
            pollfd entry{fd, POLLIN, 0};
            if (poll(&entry, 1, 50) <= 0) {
                continue;
            }
            if (m_fdPeer < 0) {
                m_fdPeer = accept(m_fdListen, nullptr, nullptr);
                continue;
            }
            char sBuffer[4096];
            ssize_t iRead = recv(m_fdPeer, sBuffer, sizeof sBuffer, 0);
            if (iRead <= 0) {
                break;
            }
            m_strReceived.append(sBuffer, static_cast<std::size_t>(iRead));
        }
        return fnDone(m_strReceived);
    }
    const std::string& GetReceived() const { return m_strReceived; }

private:
    int m_fdListen = -1;
    int m_fdPeer = -1;
    int m_iPort = 0;
    std::string m_strReceived;
};

TEST(Aclpeer, SendsFileLinesUnchangedThenKeepAlivesWhileIdle)
{
    CScratchDir dir;
    // A carriage return stays in its line, and a last line without a line feed still gets one.
    std::string strEvents = dir.Write("events.txt", "{\"PanelID\":\"1\",\"DeviceID\":\"2\"}\r\n\n{\"Last\":\"x\"}");
    CRecordingListener listener;
    CToolProcess peer(ACLPEER_PATH, {"--port", std::to_string(listener.GetPort()), "--file", strEvents, "--rate", "0",
                                     "--keepalive", "0.2", "--hold"});
    const std::string strLines = "{\"PanelID\":\"1\",\"DeviceID\":\"2\"}\r\n\n{\"Last\":\"x\"}\n";
    EXPECT_TRUE(listener.ReadUntil(
        [](const std::string& s) { return CountOccurrences(s, "{}\n") >= 2; }, TOOL_TIMEOUT));
    peer.Signal(SIGTERM);
    EXPECT_EQ(peer.Wait(TOOL_TIMEOUT), 0);

    const std::string& strReceived = listener.GetReceived();
    ASSERT_GE(strReceived.size(), strLines.size());
    EXPECT_EQ(strReceived.substr(0, strLines.size()), strLines);
    std::string strRest = strReceived.substr(strLines.size());
    EXPECT_EQ(strRest.find_first_not_of("{}\n"), std::string::npos) << strRest;
    EXPECT_NE(peer.ReadStderr().find("sent 3 event line(s) (" + std::to_string(strLines.size()) + " bytes)"),
              std::string::npos)
        << peer.ReadStderr();
}

TEST(Aclpeer, GeneratedEventsCarryQuotedPanelAndDeviceAndASequence)
{
    CRecordingListener listener;
    CToolProcess peer(ACLPEER_PATH, {"--port", std::to_string(listener.GetPort()), "--generate", "--count", "4",
                                     "--panels", "3,8", "--devices", "5,6", "--rate", "0"});
    EXPECT_TRUE(listener.ReadUntil([](const std::string& s) { return CountOccurrences(s, "\n") >= 4; },
                                   TOOL_TIMEOUT));
    EXPECT_EQ(peer.Wait(TOOL_TIMEOUT), 0);
    std::vector<std::string> vLines = SplitLines(listener.GetReceived());
    ASSERT_EQ(vLines.size(), 4u);
    // Every panel with the first device, then every panel with the next.
    const char* const aPairs[] = {"\"PanelID\":\"3\",\"DeviceID\":\"5\"", "\"PanelID\":\"8\",\"DeviceID\":\"5\"",
                                  "\"PanelID\":\"3\",\"DeviceID\":\"6\"", "\"PanelID\":\"8\",\"DeviceID\":\"6\""};
    for (std::size_t i = 0; i < vLines.size(); ++i) {
        EXPECT_NE(vLines[i].find(aPairs[i]), std::string::npos) << vLines[i];
        EXPECT_NE(vLines[i].find("\"Sequence\":\"" + std::to_string(i + 1) + "\""), std::string::npos) << vLines[i];
        for (const char* sKey : {"\"Description\":\"", "\"Time\":\"", "\"AccessResult\":\"", "\"CardNumber\":\""}) {
            EXPECT_NE(vLines[i].find(sKey), std::string::npos) << sKey << " in " << vLines[i];
        }
    }
}

// A TLS 1.3 server that never confirms the sender with a session ticket, as the plug-in does once
// it has accepted the sender's certificate: aclpeer gives up after its stated 10 s, sends no line
// and exits 1.
TEST(Aclpeer, ExitsOneWhenATls13ServerNeverConfirmsTheSender)
{
    CScratchDir dir;
    const std::string strCert = dir.GetPath() + "/server.pem";
    const std::string strKey = dir.GetPath() + "/server.key";
    ASSERT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -keyout " +
                           strKey + " -out " + strCert +
                           " -subj /CN=localhost -addext subjectAltName=DNS:localhost >/dev/null 2>&1")
                              .c_str()),
              0);
    const uint16_t usPort = FindFreePort();
    CToolProcess server("/usr/bin/openssl", {"s_server", "-accept", "127.0.0.1:" + std::to_string(usPort), "-cert",
                                              strCert, "-key", strKey, "-tls1_3", "-num_tickets", "0", "-rev"});
    ASSERT_TRUE(WaitUntil([usPort]() { return !IsRefused(usPort); }));
    const std::string strEvents = dir.Write("events.txt", "{\"PanelID\":\"1\",\"DeviceID\":\"2\"}\n");
    const auto tStart = std::chrono::steady_clock::now();
    CToolProcess peer(ACLPEER_PATH, {"--port", std::to_string(usPort), "--file", strEvents, "--tls", "--ca", strCert,
                                     "--server-name", "localhost"});
    EXPECT_EQ(peer.Wait(TOOL_TIMEOUT), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - tStart, std::chrono::milliseconds(9500));
    EXPECT_NE(peer.ReadStderr().find("the plug-in did not confirm this sender within 10 s of the TLS handshake"),
              std::string::npos)
        << peer.ReadStderr();
    EXPECT_EQ(peer.ReadStderr().find("connected to"), std::string::npos) << peer.ReadStderr();
    EXPECT_EQ(peer.ReadStderr().find("waiting for"), std::string::npos) << peer.ReadStderr();
    EXPECT_EQ(server.ReadStdout().find("PanelID"), std::string::npos) << server.ReadStdout();
}

TEST(Aclpeer, RejectsMissingSourceAndUnreadableFile)
{
    CToolProcess noSource(ACLPEER_PATH, {"--port", "7000"});
    EXPECT_NE(noSource.Wait(TOOL_TIMEOUT), 0);
    EXPECT_NE(noSource.ReadStderr().find("--file or --generate"), std::string::npos) << noSource.ReadStderr();
    CToolProcess noFile(ACLPEER_PATH, {"--port", "7000", "--file", "/nonexistent/events.txt"});
    EXPECT_NE(noFile.Wait(TOOL_TIMEOUT), 0);
}

}  // namespace
