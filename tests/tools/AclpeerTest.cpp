#include "tests/support/FreePort.h"
#include "tests/support/Wait.h"
#include "tests/tools/ToolProcess.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

const std::chrono::seconds kToolTimeout(30);

// A bare listener on 127.0.0.1 that records every byte aclpeer sends on its current connection.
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
        ClosePeer();
        close(m_fdListen);
    }
    int GetPort() const { return m_iPort; }
    int GetAccepted() const { return m_iAccepted; }

    // Accepts the peer if needed and reads until fnDone holds for everything read, or the time-out.
    bool ReadUntil(const std::function<bool(const std::string&)>& fnDone, std::chrono::milliseconds timeout)
    {
        auto tEnd = std::chrono::steady_clock::now() + timeout;
        while (!fnDone(m_strReceived) && std::chrono::steady_clock::now() < tEnd) {
            if (m_fdPeer < 0) {
                AcceptWithin(std::chrono::milliseconds(50));
                continue;
            }
            pollfd entry{m_fdPeer, POLLIN, 0};
            if (poll(&entry, 1, 50) <= 0) {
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
    // Takes the next connection from the backlog; false when none came within the time-out.
    bool AcceptWithin(std::chrono::milliseconds timeout)
    {
        pollfd entry{m_fdListen, POLLIN, 0};
        if (poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) {
            return false;
        }
        ClosePeer();
        m_fdPeer = accept(m_fdListen, nullptr, nullptr);
        m_strReceived.clear();
        ++m_iAccepted;
        return m_fdPeer >= 0;
    }
    // Ends the listener's side of the stream, as a receiver that leaves still reading nothing.
    void ShutdownWrite() const { shutdown(m_fdPeer, SHUT_WR); }
    // Bytes that arrived on the current connection and were not read yet.
    int QueuedBytes() const
    {
        int iQueued = 0;
        ioctl(m_fdPeer, SIOCINQ, &iQueued);
        return iQueued;
    }
    void ClosePeer()
    {
        if (m_fdPeer >= 0) {
            close(m_fdPeer);
            m_fdPeer = -1;
        }
    }
    const std::string& GetReceived() const { return m_strReceived; }

private:
    int m_fdListen = -1;
    int m_fdPeer = -1;
    int m_iPort = 0;
    int m_iAccepted = 0;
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
        [](const std::string& s) { return CountOccurrences(s, "{}\n") >= 2; }, kToolTimeout));
    peer.Signal(SIGTERM);
    EXPECT_EQ(peer.Wait(kToolTimeout), 0);

    const std::string& strReceived = listener.GetReceived();
    ASSERT_GE(strReceived.size(), strLines.size());
    EXPECT_EQ(strReceived.substr(0, strLines.size()), strLines);
    std::string strRest = strReceived.substr(strLines.size());
    EXPECT_EQ(strRest.find_first_not_of("{}\n"), std::string::npos) << strRest;
    EXPECT_NE(peer.ReadStderr().find("written 3 event line(s) (" + std::to_string(strLines.size()) + " bytes)"),
              std::string::npos)
        << peer.ReadStderr();
}

TEST(Aclpeer, GeneratedEventsCarryQuotedPanelAndDeviceAndASequence)
{
    CRecordingListener listener;
    CToolProcess peer(ACLPEER_PATH, {"--port", std::to_string(listener.GetPort()), "--generate", "--count", "4",
                                     "--panels", "3,8", "--devices", "5,6", "--rate", "0", "--first-sequence", "41"});
    EXPECT_TRUE(listener.ReadUntil([](const std::string& s) { return CountOccurrences(s, "\n") >= 4; },
                                   kToolTimeout));
    EXPECT_EQ(peer.Wait(kToolTimeout), 0);
    std::vector<std::string> vLines = SplitLines(listener.GetReceived());
    ASSERT_EQ(vLines.size(), 4u);
    // Every panel with the first device, then every panel with the next.
    const char* const aPairs[] = {"\"PanelID\":\"3\",\"DeviceID\":\"5\"", "\"PanelID\":\"8\",\"DeviceID\":\"5\"",
                                  "\"PanelID\":\"3\",\"DeviceID\":\"6\"", "\"PanelID\":\"8\",\"DeviceID\":\"6\""};
    for (std::size_t i = 0; i < vLines.size(); ++i) {
        EXPECT_NE(vLines[i].find(aPairs[i]), std::string::npos) << vLines[i];
        EXPECT_NE(vLines[i].find("\"Sequence\":\"" + std::to_string(41 + i) + "\""), std::string::npos) << vLines[i];
        for (const char* sKey : {"\"Description\":\"", "\"Time\":\"", "\"AccessResult\":\"", "\"CardNumber\":\""}) {
            EXPECT_NE(vLines[i].find(sKey), std::string::npos) << sKey << " in " << vLines[i];
        }
    }
}

// A self-signed certificate for localhost and openssl s_server on a free port, serving with it.
class CTlsServer {
public:
    CTlsServer(const CScratchDir& dir, const std::vector<std::string>& vOptions)
        : m_strCert(dir.GetPath() + "/server.pem"), m_strKey(dir.GetPath() + "/server.key"), m_usPort(FindFreePort())
    {
        EXPECT_EQ(std::system(("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -keyout " +
                               m_strKey + " -out " + m_strCert +
                               " -subj /CN=localhost -addext subjectAltName=DNS:localhost >/dev/null 2>&1")
                                  .c_str()),
                  0);
        std::vector<std::string> vArgs = {"s_server", "-accept", "127.0.0.1:" + std::to_string(m_usPort), "-cert",
                                          m_strCert, "-key", m_strKey};
        vArgs.insert(vArgs.end(), vOptions.begin(), vOptions.end());
        m_pServer.reset(new CToolProcess("/usr/bin/openssl", vArgs));
        const uint16_t usPort = m_usPort;
        EXPECT_TRUE(WaitUntil([usPort]() { return !IsRefused(usPort); }));
    }
    uint16_t GetPort() const { return m_usPort; }
    const std::string& GetCert() const { return m_strCert; }
    std::string ReadStdout() const { return m_pServer->ReadStdout(); }

private:
    std::string m_strCert;
    std::string m_strKey;
    uint16_t m_usPort;
    std::unique_ptr<CToolProcess> m_pServer;
};

// A TLS 1.3 server that never answers the sender's key update, as the plug-in does once it has
// accepted the sender's certificate: aclpeer gives up after its stated 10 s, sends no line and
// exits 1.
TEST(Aclpeer, ExitsOneWhenATls13ServerNeverConfirmsTheSender)
{
    CScratchDir dir;
    CTlsServer server(dir, {"-tls1_3", "-num_tickets", "0", "-rev"});
    const std::string strEvents = dir.Write("events.txt", "{\"PanelID\":\"1\",\"DeviceID\":\"2\"}\n");
    const auto tStart = std::chrono::steady_clock::now();
    CToolProcess peer(ACLPEER_PATH, {"--port", std::to_string(server.GetPort()), "--file", strEvents, "--tls", "--ca",
                                     server.GetCert(), "--server-name", "localhost"});
    EXPECT_EQ(peer.Wait(kToolTimeout), 1);
    EXPECT_GE(std::chrono::steady_clock::now() - tStart, std::chrono::milliseconds(9500));
    EXPECT_NE(peer.ReadStderr().find("the plug-in did not confirm this sender within 10 s of the TLS handshake"),
              std::string::npos)
        << peer.ReadStderr();
    EXPECT_EQ(peer.ReadStderr().find("connected to"), std::string::npos) << peer.ReadStderr();
    EXPECT_EQ(peer.ReadStderr().find("waiting for"), std::string::npos) << peer.ReadStderr();
    EXPECT_EQ(server.ReadStdout().find("PanelID"), std::string::npos) << server.ReadStdout();
}

// A TLS port ends a plain connection at its first bytes, again and again: aclpeer says what the
// port likely wants and gives up with 3 instead of reporting lines written as planned, however
// few lines it had: TCP acknowledges them all the same.
TEST(Aclpeer, APlainSenderAtATlsPortSaysItLikelyWantsTlsAndExitsThree)
{
    CScratchDir dir;
    CTlsServer server(dir, {"-rev"});
    std::string strLines;
    for (int i = 0; i < 5; ++i) {
        strLines += "{\"PanelID\":\"1\",\"DeviceID\":\"" + std::to_string(i) + "\"}\n";
    }
    const std::string strFile = dir.Write("five.txt", strLines);
    const struct {
        const char* sCount;
        const char* sSaid;
    } vCases[] = {
        {"1", "ended the connection right after its first bytes: the port likely wants TLS (--tls)"},
        {"2", "ended 2 connections in a row right after their first bytes: the port likely wants TLS (--tls)"},
        {"5", "ended 3 connections in a row right after their first bytes: the port likely wants TLS (--tls) or "
              "acknowledged delivery (--ack --spool DIR)"},
    };
    for (const auto& c : vCases) {
        CToolProcess peer(ACLPEER_PATH, {"--port", std::to_string(server.GetPort()), "--file", strFile, "--count",
                                         c.sCount, "--rate", "10"});
        EXPECT_EQ(peer.Wait(kToolTimeout), 3) << c.sCount << ": " << peer.ReadStderr();
        EXPECT_NE(peer.ReadStderr().find(c.sSaid), std::string::npos) << c.sCount << ": " << peer.ReadStderr();
        EXPECT_NE(peer.ReadStderr().find("did not end as planned"), std::string::npos) << peer.ReadStderr();
    }
}

// Every usage error and fault exits 2, as the manual page says, not with the option parser's numbers.
TEST(Aclpeer, RejectsMissingSourceUnreadableFileAndIncompleteAcknowledgedDeliveryWithTwo)
{
    const struct {
        std::vector<std::string> vArgs;
        const char* sSaid;  // what standard error must hold
    } kCases[] = {
        {{"--port", "7000"}, "--file, --generate or --stdin"},
        {{"--port", "0", "--generate"}, "--port: Value 0 not in range 1 to 65535"},
        {{"--generate"}, "--port is required"},
        {{"--port", "7000", "--file", "/nonexistent/events.txt"}, "/nonexistent/events.txt"},
        {{"--port", "7000", "--generate", "--ack"}, "--spool (with --ack)"},
        {{"--port", "7000", "--stdin"}, "--stdin requires --ack"},
        {{"--port", "7000", "--generate", "--spool", "/tmp/x"}, "--spool requires --ack"},
        {{"--port", "7000", "--generate", "--ack", "--spool", "/nonexistent/dir/spool"}, "spool /nonexistent/dir/spool:"},
    };
    for (const auto& c : kCases) {
        CToolProcess peer(ACLPEER_PATH, c.vArgs);
        EXPECT_EQ(peer.Wait(kToolTimeout), 2) << c.sSaid << ": " << peer.ReadStderr();
        EXPECT_NE(peer.ReadStderr().find(c.sSaid), std::string::npos) << peer.ReadStderr();
    }
}

// The host ends the connection in two ways aclpeer must notice without writing: closing it while
// aclpeer idles between keep-alives, and shutting down its side while aclpeer waits, blocked, for
// room to write. Either way aclpeer is back long before its next keep-alive (a minute away).
struct T_HOST_ENDS_CASE {
    const char* sName;
    std::vector<std::string> vArgs;
    bool bHostReads;  // else the host reads nothing, so aclpeer's writes fill the connection
};

TEST(Aclpeer, NoticesTheHostEndingTheConnectionAndReconnects)
{
    CScratchDir dir;
    const std::string strEvents = dir.Write("events.txt", "{\"PanelID\":\"1\",\"DeviceID\":\"2\"}\n");
    const T_HOST_ENDS_CASE aCases[] = {
        {"idle after its lines, the host closes", {"--file", strEvents, "--hold"}, true},
        {"blocked writing, the host shuts down its side", {"--generate", "--rate", "0"}, false},
    };
    for (const T_HOST_ENDS_CASE& testCase : aCases) {
        SCOPED_TRACE(testCase.sName);
        CRecordingListener listener;
        std::vector<std::string> vArgs = {"--port", std::to_string(listener.GetPort()), "--keepalive", "60"};
        vArgs.insert(vArgs.end(), testCase.vArgs.begin(), testCase.vArgs.end());
        CToolProcess peer(ACLPEER_PATH, vArgs);
        ASSERT_TRUE(listener.AcceptWithin(kToolTimeout));
        if (testCase.bHostReads) {
            ASSERT_TRUE(listener.ReadUntil([](const std::string& s) { return CountOccurrences(s, "\n") >= 1; },
                                           kToolTimeout));
            listener.ClosePeer();
        } else {
            ASSERT_TRUE(WaitUntil([&listener] { return listener.QueuedBytes() >= 64 * 1024; }, kWaitMS));
            listener.ShutdownWrite();
        }
        EXPECT_TRUE(listener.AcceptWithin(kToolTimeout)) << peer.ReadStderr();
        EXPECT_TRUE(peer.WaitForStderr("lost: closed by the host", kToolTimeout)) << peer.ReadStderr();
        peer.Signal(SIGTERM);
        peer.Wait(kToolTimeout);
    }
}

// The exit status tells whether the connection ended as planned: aclpeer closed it and the host's
// TCP acknowledged everything written.
TEST(Aclpeer, ExitStatusSaysWhetherTheConnectionEndedAsPlanned)
{
    {
        SCOPED_TRACE("all lines written, the host read them");
        CRecordingListener listener;
        CToolProcess peer(ACLPEER_PATH, {"--port", std::to_string(listener.GetPort()), "--generate", "--count", "50",
                                         "--rate", "0"});
        EXPECT_TRUE(listener.ReadUntil([](const std::string& s) { return CountOccurrences(s, "\n") >= 50; },
                                       kToolTimeout));
        EXPECT_EQ(peer.Wait(kToolTimeout), 0) << peer.ReadStderr();
        EXPECT_NE(peer.ReadStderr().find("the connection ended as planned"), std::string::npos) << peer.ReadStderr();
    }
    {
        SCOPED_TRACE("stopped while nothing listens");
        CToolProcess peer(ACLPEER_PATH, {"--port", std::to_string(FindFreePort()), "--generate"});
        ASSERT_TRUE(peer.WaitForStderr("waiting for", kToolTimeout));
        peer.Signal(SIGTERM);
        EXPECT_EQ(peer.Wait(kToolTimeout), 3) << peer.ReadStderr();
        EXPECT_NE(peer.ReadStderr().find("did not end as planned"), std::string::npos) << peer.ReadStderr();
    }
    {
        SCOPED_TRACE("stopped while the host reads nothing, so what was written stays unacknowledged");
        CRecordingListener listener;
        CToolProcess peer(ACLPEER_PATH, {"--port", std::to_string(listener.GetPort()), "--generate", "--flood"});
        ASSERT_TRUE(listener.AcceptWithin(kToolTimeout));
        ASSERT_TRUE(WaitUntil([&listener] { return listener.QueuedBytes() >= 64 * 1024; }, kWaitMS));
        peer.Signal(SIGTERM);
        EXPECT_EQ(peer.Wait(kToolTimeout), 3) << peer.ReadStderr();
    }
}

// TCP keep-alive is what ends aclpeer's connection when the host's side has vanished while
// aclpeer idles; iproute2's ss shows its timer on the sender's socket.
TEST(Aclpeer, ConnectionCarriesTcpKeepAlive)
{
    CRecordingListener listener;
    CToolProcess peer(ACLPEER_PATH, {"--port", std::to_string(listener.GetPort()), "--generate", "--rate", "1"});
    ASSERT_TRUE(listener.AcceptWithin(kToolTimeout));
    const std::string strCommand =
        "ss -Htno state established dport = :" + std::to_string(listener.GetPort()) + " 2>&1";
    std::string strSockets;
    if (FILE* pPipe = popen(strCommand.c_str(), "r")) {
        char sBuffer[512];
        while (std::fgets(sBuffer, sizeof sBuffer, pPipe)) {
            strSockets += sBuffer;
        }
        pclose(pPipe);
    }
    EXPECT_NE(strSockets.find("timer:(keepalive"), std::string::npos) << strSockets;
    peer.Signal(SIGTERM);
    peer.Wait(kToolTimeout);
}

}  // namespace
