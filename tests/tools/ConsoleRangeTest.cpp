// The console's answer to a Range request: one range at most, so that a request of a few KiB
// that asks for thousands of ranges of a page file costs no more than the file.
#include "tests/support/FreePort.h"
#include "tests/support/LoopbackAddress.h"
#include "tests/tools/ServedConsole.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const std::chrono::seconds kToolTimeout(30);

// A connection to the console from strSource that has sent strRequest; -1 when it could not connect.
int SendRequest(int iPort, const std::string& strRequest, const std::string& strSource = "127.0.0.1")
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval tvRead{static_cast<time_t>(kToolTimeout.count()), 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tvRead, sizeof tvRead);
    const sockaddr_in source = LoopbackAddress(0, ntohl(inet_addr(strSource.c_str())));
    bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof source);
    const sockaddr_in address = LoopbackAddress(static_cast<uint16_t>(iPort));
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        send(fd, strRequest.data(), strRequest.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(strRequest.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

// Everything the console answers on fd, up to its close; closes fd.
std::string ReadAnswer(int fd)
{
    std::string strAnswer;
    char sBuffer[65536];
    for (ssize_t iRead; (iRead = recv(fd, sBuffer, sizeof sBuffer, 0)) > 0;) {
        strAnswer.append(sBuffer, static_cast<std::size_t>(iRead));
    }
    close(fd);
    return strAnswer;
}

std::string RangeRequest(const std::string& strRange)
{
    return "GET /app.js HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: " + strRange + "\r\n\r\n";
}

std::size_t AppFileSize()
{
    std::ifstream file(std::string(ACL_TOOLS_DIR) + "/aclhost/console/web/app.js", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()).size();
}

class ConsoleRange : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pConsole =
            std::make_unique<CServedConsole>(std::vector<std::string>{"--port", std::to_string(FindFreePort())});
    }
    void TearDown() override
    {
        m_pConsole->GetProcess().Signal(SIGTERM);
        EXPECT_EQ(m_pConsole->GetProcess().Wait(kToolTimeout), 0) << m_pConsole->GetProcess().ReadStderr();
    }

    std::unique_ptr<CServedConsole> m_pConsole;
};

}  // namespace

// 2,700 ranges of the page's script in a request of 8 KiB, from 40 clients that do not read (each
// from an address of its own, as the console keeps only a few waiting from one address):
// each answer is the file once, and the host's memory stays bounded.
TEST_F(ConsoleRange, ARequestForThousandsOfRangesIsAnsweredWithTheFileOnce)
{
    std::string strRanges = "bytes=0-";
    for (int i = 1; i < 2700; ++i) {
        strRanges += ",0-";
    }
    const std::string strRequest = RangeRequest(strRanges);
    ASSERT_GT(strRequest.size(), 8000u);
    const long lBeforeKiB = m_pConsole->PeakRssKiB();
    std::vector<int> vClients;
    for (int i = 0; i < 40; ++i) {
        vClients.push_back(SendRequest(m_pConsole->GetHttpPort(), strRequest, "127.0.0." + std::to_string(10 + i)));
        ASSERT_GE(vClients.back(), 0);
    }
    // The page is answered meanwhile, however many of the 40 are still being served.
    EXPECT_TRUE(m_pConsole->Get("/api/state").is_object());
    const std::size_t uiFile = AppFileSize();
    for (int fd : vClients) {
        const std::string strAnswer = ReadAnswer(fd);
        EXPECT_EQ(strAnswer.substr(0, strAnswer.find("\r\n")), "HTTP/1.1 200 OK");
        EXPECT_LE(strAnswer.size(), uiFile + 1024) << "bytes for a file of " << uiFile;
    }
    const long lGrowthKiB = m_pConsole->PeakRssKiB() - lBeforeKiB;
    RecordProperty("peak_growth_kib", static_cast<int>(lGrowthKiB));
    // The HTTP library reads the long field with a recursive parser, which takes each serving
    // thread's stack a MiB or two deep once (more under the sanitizer's larger frames); answers
    // built from every range took 740 MiB.
#if defined(__SANITIZE_ADDRESS__)
    const long lBoundKiB = 256 * 1024;
#else
    const long lBoundKiB = 64 * 1024;
#endif
    EXPECT_LT(lGrowthKiB, lBoundKiB) << "KiB more at the peak than before the requests";
}

// One range is still served as asked, cut from the file.
TEST_F(ConsoleRange, OneRangeIsAnsweredWithThatPartOfTheFile)
{
    const std::string strAnswer = ReadAnswer(SendRequest(m_pConsole->GetHttpPort(), RangeRequest("bytes=0-9")));
    EXPECT_EQ(strAnswer.substr(0, strAnswer.find("\r\n")), "HTTP/1.1 206 Partial Content");
    EXPECT_NE(strAnswer.find("\r\nContent-Range: bytes 0-9/" + std::to_string(AppFileSize()) + "\r\n"),
              std::string::npos)
        << strAnswer.substr(0, 1024);
    EXPECT_EQ(strAnswer.size() - strAnswer.find("\r\n\r\n") - 4, 10u);
}
