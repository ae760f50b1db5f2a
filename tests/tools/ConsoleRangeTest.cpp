// The console's answer to a Range request: one range at most, so that a request of a few KiB
// that asks for thousands of ranges of a page file costs no more than the file.
#include "tests/support/FreePort.h"
#include "tests/support/RawClient.h"
#include "tests/tools/ServedConsole.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::chrono::seconds kToolTimeout(30);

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
    std::vector<std::unique_ptr<CRawClient>> vClients;
    for (int i = 0; i < 40; ++i) {
        vClients.push_back(
            std::make_unique<CRawClient>(m_pConsole->GetHttpPort(), "127.0.0." + std::to_string(10 + i)));
        ASSERT_TRUE(vClients.back()->IsConnected() && vClients.back()->Send(strRequest));
    }
    // The page is answered meanwhile, however many of the 40 are still being served.
    EXPECT_TRUE(m_pConsole->Get("/api/state").is_object());
    const std::size_t uiFile = AppFileSize();
    for (const std::unique_ptr<CRawClient>& pClient : vClients) {
        const std::string strAnswer = pClient->ReadAnswer();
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
    CRawClient client(m_pConsole->GetHttpPort());
    ASSERT_TRUE(client.IsConnected() && client.Send(RangeRequest("bytes=0-9")));
    const std::string strAnswer = client.ReadAnswer();
    EXPECT_EQ(strAnswer.substr(0, strAnswer.find("\r\n")), "HTTP/1.1 206 Partial Content");
    EXPECT_NE(strAnswer.find("\r\nContent-Range: bytes 0-9/" + std::to_string(AppFileSize()) + "\r\n"),
              std::string::npos)
        << strAnswer.substr(0, 1024);
    EXPECT_EQ(strAnswer.size() - strAnswer.find("\r\n\r\n") - 4, 10u);
}
