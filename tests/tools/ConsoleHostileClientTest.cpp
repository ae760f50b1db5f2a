// The web console of `aclhost serve` against clients that attack it: header floods, clients that
// send a byte now and then or never read, megabyte event lines. The host must answer the real
// page throughout, stop when told and keep its memory bounded.
#include "tests/support/FreePort.h"
#include "tests/support/RawClient.h"
#include "tests/support/Wait.h"
#include "tests/tools/ServedConsole.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <thread>

using nlohmann::json;

namespace {

const std::chrono::seconds kToolTimeout(30);

// iCount header fields, the first of them the Host.
std::string Fields(int iCount)
{
    std::string strFields = "Host: 127.0.0.1\r\n";
    for (int i = 1; i < iCount; ++i) {
        strFields += "X-F" + std::to_string(i) + ": 1\r\n";
    }
    return strFields;
}

std::string StatusLine(const std::string& strAnswer)
{
    return strAnswer.substr(0, strAnswer.find("\r\n"));
}

class ConsoleUnderAttack : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pConsole = std::make_unique<CServedConsole>(std::vector<std::string>{"--port", std::to_string(FindFreePort())});
    }

    void TearDown() override
    {
        if (m_pConsole->GetProcess().Wait(std::chrono::milliseconds(0)) < 0) {
            m_pConsole->GetProcess().Signal(SIGTERM);
            EXPECT_EQ(m_pConsole->GetProcess().Wait(kToolTimeout), 0) << m_pConsole->GetProcess().ReadStderr();
        }
    }

    bool AnswersItsPage()
    {
        json jState = m_pConsole->Get("/api/state");
        return jState.is_object() && jState.value("status", "") == "connected";
    }

    std::unique_ptr<CServedConsole> m_pConsole;
};

// Each flood: 16 clients send the head's start, then 4 MiB of what follows it. A head the gate
// reads to its end and one whose end the gate refuses (the bare LF) must both cost the host no
// more than the gate's limits, whatever a server behind would have read.
TEST_F(ConsoleUnderAttack, FloodsOfFieldsOrOfAChunkedBodyAreRefusedAndTheHostsMemoryStaysBounded)
{
    struct T_FLOOD {
        const char* sWhat;
        std::string strStart;
        std::string strFiller;
        const char* sStatus;
    };
    std::string strFields;
    while (strFields.size() < (64u << 10)) {
        strFields += "X-Flood: 1\r\n";
    }
    std::string strChunks;
    while (strChunks.size() < (64u << 10)) {
        strChunks += "400\r\n" + std::string(1024, 'c') + "\r\n";
    }
    const std::vector<T_FLOOD> vFloods = {
        {"header fields", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n", strFields,
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"header fields after a bare LF", "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\n", strFields,
         "HTTP/1.1 400 Bad Request"},
        {"a chunked body declared after a bare LF",
         "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n\nTransfer-Encoding: chunked\r\n\r\n", strChunks,
         "HTTP/1.1 400 Bad Request"},
        {"a chunked body", "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n", strChunks,
         "HTTP/1.1 411 Length Required"},
    };
    ASSERT_TRUE(AnswersItsPage());
    long lBeforeKiB = m_pConsole->PeakRssKiB();
    const int iFlooders = 16;
    const std::size_t uiFloodBytes = 4u << 20;
    for (const T_FLOOD& flood : vFloods) {
        std::vector<std::string> vStatus(iFlooders);
        std::vector<std::thread> vFlooders;
        for (int i = 0; i < iFlooders; ++i) {
            vFlooders.emplace_back([&, i] {
                CRawClient client(m_pConsole->GetHttpPort());
                bool bSending = client.Send(flood.strStart);
                for (std::size_t uiSent = 0; bSending && uiSent < uiFloodBytes; uiSent += flood.strFiller.size()) {
                    bSending = client.Send(flood.strFiller);
                }
                vStatus[i] = StatusLine(client.ReadAnswer());
            });
        }
        for (std::thread& flooder : vFlooders) {
            flooder.join();
        }
        // Beyond the connections the console keeps waiting per address, the oldest are cut.
        for (const std::string& strStatus : vStatus) {
            EXPECT_TRUE(strStatus == flood.sStatus || strStatus.empty()) << flood.sWhat << ": " << strStatus;
        }
        EXPECT_NE(std::count(vStatus.begin(), vStatus.end(), flood.sStatus), 0) << flood.sWhat;
        EXPECT_TRUE(AnswersItsPage()) << "after " << flood.sWhat;
    }
    long lGrowthKiB = m_pConsole->PeakRssKiB() - lBeforeKiB;
    RecordProperty("peak_growth_kib", static_cast<int>(lGrowthKiB));
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizer's quarantine keeps resident what the gate freed while it read the floods; a
    // server that buffered them would still grow by far more (a quarter of a gigabyte).
    const long lBoundKiB = 128 * 1024;
#else
    const long lBoundKiB = 32 * 1024;
#endif
    EXPECT_LT(lGrowthKiB, lBoundKiB) << "KiB more at the peak than before the floods";
}

// One request in many spellings that differ only in how lines end and fold. Each is refused by
// the gate or served as the gate read it: the Range field after what the gate took as the end of
// the head must never reach the server, which would answer with one byte of the state.
TEST_F(ConsoleUnderAttack, HeadsThatDifferOnlyInLineEndsOrFoldingAreRefusedOrServedAsTheGateReadThem)
{
    const std::string strServed = "HTTP/1.1 200 OK";
    const std::string strRefused = "HTTP/1.1 400 Bad Request";
    struct T_CASE {
        const char* sWhat;
        std::string strHead;
        const std::string& strStatus;
    };
    const std::vector<T_CASE> vCases = {
        {"CR LF throughout", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Trace: 1\r\n\r\n", strServed},
        {"LF throughout", "GET /api/state HTTP/1.1\nHost: 127.0.0.1\nX-Trace: 1\n\n", strRefused},
        {"a bare LF ends the head", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Trace: 1\r\n\n", strRefused},
        {"a bare LF ends the request line", "GET /api/state HTTP/1.1\nHost: 127.0.0.1\r\nX-Trace: 1\r\n\r\n",
         strRefused},
        {"a bare LF ends a field", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\nX-Trace: 1\r\n\r\n", strRefused},
        {"a bare CR ends a field", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\rX-Trace: 1\r\n\r\n", strRefused},
        {"a field folded onto a second line", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Trace:\r\n 1\r\n\r\n",
         strRefused},
        {"a folded line that holds a field",
         "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n X-Trace: 1\r\n\r\n", strRefused},
        {"a blank before a colon", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Trace : 1\r\n\r\n", strRefused},
        {"a line of blanks before the end", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Trace: 1\r\n \r\n",
         strRefused},
        {"an empty line before the request line", "\r\nGET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         strRefused},
    };
    for (const T_CASE& entry : vCases) {
        CRawClient client(m_pConsole->GetHttpPort());
        client.Send(entry.strHead + "Range: bytes=0-0\r\n\r\n");
        std::string strAnswer = client.ReadAnswer();
        EXPECT_EQ(StatusLine(strAnswer), entry.strStatus) << entry.sWhat;
        json jBody = json::parse(strAnswer.substr(std::min(strAnswer.find("\r\n\r\n"), strAnswer.size())), nullptr,
                                 false);
        const char* sKey = entry.strStatus == strServed ? "status" : "errors";
        EXPECT_TRUE(jBody.is_object() && jBody.contains(sKey))
            << entry.sWhat << ": the whole state, or the gate's refusal with its reason: " << strAnswer;
    }
    EXPECT_TRUE(AnswersItsPage());
}

TEST_F(ConsoleUnderAttack, TooLargeOrUnfinishedRequestsGetTheirAnswerAndTheConnectionEnds)
{
    struct T_CASE {
        const char* sWhat;
        std::string strRequest;
        const char* sStatus;
    };
    const std::vector<T_CASE> vCases = {
        {"one line longer than 8 KiB", "GET /" + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"100 header fields, the most there may be", "GET /api/state HTTP/1.1\r\n" + Fields(100) + "\r\n",
         "HTTP/1.1 200 OK"},
        {"101 header fields", "GET /api/state HTTP/1.1\r\n" + Fields(101) + "\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"a body beyond 16 KiB", "POST /api/connect HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 16385\r\n\r\n",
         "HTTP/1.1 413 Payload Too Large"},
        {"a chunked body", "POST /api/connect HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n",
         "HTTP/1.1 411 Length Required"},
        {"a length that is not decimal",
         "POST /api/connect HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0x10\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"not HTTP", "hello there\r\n\r\n", "HTTP/1.1 400 Bad Request"},
        {"a head that never ends", "GET /api/state HTTP/1.1\r\nHost: 127.0.0.1\r\n", "HTTP/1.1 408 Request Timeout"},
        {"a body that never comes", "POST /api/connect HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 10\r\n\r\n{}",
         "HTTP/1.1 408 Request Timeout"},
    };
    std::vector<std::string> vStatus(vCases.size());
    auto fnAsk = [&](std::size_t i) {
        CRawClient client(m_pConsole->GetHttpPort());
        client.Send(vCases[i].strRequest);
        vStatus[i] = StatusLine(client.ReadAnswer());
    };
    // The clients that wait for the time-out run beside the others, which go one after another:
    // nine clients of one address at once would pass the eight the console keeps waiting and cut
    // the oldest before a slow (emulated) console has answered it.
    const std::string strTimeout = "HTTP/1.1 408 Request Timeout";
    std::vector<std::thread> vWaiting;
    for (std::size_t i = 0; i < vCases.size(); ++i) {
        if (vCases[i].sStatus == strTimeout) {
            vWaiting.emplace_back(fnAsk, i);
        }
    }
    for (std::size_t i = 0; i < vCases.size(); ++i) {
        if (vCases[i].sStatus != strTimeout) {
            fnAsk(i);
        }
    }
    for (std::thread& client : vWaiting) {
        client.join();
    }
    for (std::size_t i = 0; i < vCases.size(); ++i) {
        EXPECT_EQ(vStatus[i], vCases[i].sStatus) << vCases[i].sWhat;
    }
    EXPECT_TRUE(AnswersItsPage());
}

// One address may keep 8 connections waiting: a ninth cuts the oldest, so a client cannot hoard
// descriptors by opening connections and sending nothing.
TEST_F(ConsoleUnderAttack, TheOldestWaitingConnectionOfAnAddressMakesRoomForANewOne)
{
    std::vector<std::unique_ptr<CRawClient>> vIdle;
    for (int i = 0; i < 8; ++i) {
        vIdle.push_back(std::make_unique<CRawClient>(m_pConsole->GetHttpPort()));
        vIdle.back()->Send("GET /api/state HTTP/1.1\r\n");
    }
    CRawClient newest(m_pConsole->GetHttpPort());
    newest.Send("GET /api/state HTTP/1.1\r\n");
    EXPECT_EQ(vIdle.front()->ReadAnswer(), "") << "the oldest is cut without an answer";
    newest.Send("Host: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(StatusLine(newest.ReadAnswer()), "HTTP/1.1 200 OK");
    EXPECT_FALSE(vIdle[1]->HasEnded()) << "the second oldest still waits";
}

// Each slow client sends a byte of its head every 200 ms, within any per-read time-out, for as
// long as the test lets it; half of them first end the head with a bare LF and then trickle
// header fields, which a server reading past the gate would wait for.
TEST_F(ConsoleUnderAttack, SlowClientsNeitherHoldThePageNorDelayTheStop)
{
    const std::vector<std::string> vStarts = {"GET /api/state HTTP/1.1\r\n",
                                              "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\nX-Slow: "};
    // More of each kind than the console has serving threads.
    const int iSlowClients = 48;
    std::atomic<bool> bTrickling{true};
    std::atomic<int> iStarted{0};
    std::vector<std::thread> vSlow;
    for (int i = 0; i < iSlowClients; ++i) {
        vSlow.emplace_back([&, i] {
            CRawClient client(m_pConsole->GetHttpPort());
            client.Send(vStarts[i % vStarts.size()]);
            ++iStarted;
            while (bTrickling && client.Send("X")) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
    }
    EXPECT_TRUE(WaitUntil([&] { return iStarted == iSlowClients; }));
    // A page that opened the stream and reads nothing of it.
    CRawClient stalled(m_pConsole->GetHttpPort());
    EXPECT_TRUE(stalled.Send("GET /api/stream HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));

    int iAnswered = 0;
    while (iAnswered < 20 && AnswersItsPage()) {
        ++iAnswered;
    }
    EXPECT_EQ(iAnswered, 20) << "requests answered during the attack";
    m_pConsole->GetProcess().Signal(SIGINT);
    EXPECT_EQ(m_pConsole->GetProcess().Wait(kToolTimeout), 0) << m_pConsole->GetProcess().ReadStderr();
    bTrickling = false;
    for (std::thread& slow : vSlow) {
        slow.join();
    }
}

// 16 channels, each sent 1 MiB lines of control bytes while two pages read the stream: the page
// shows each line's first 4 KiB and its whole length; the host's memory stays bounded.
TEST(ConsoleLongLines, MegabyteLinesOnSixteenChannelsKeepTheHostSmallAndShowAPrefix)
{
    CScratchDir dir;
    std::string strPort = std::to_string(FindFreePort());
    json jChannels = json::array();
    std::string strLines;
    for (int i = 1; i <= 16; ++i) {
        jChannels.push_back({{"id", 100 + i},
                             {"settings", {{"UID_AC_LENEL_CH_PANEL", "1"}, {"UID_AC_LENEL_CH_DEVICE", std::to_string(i)}}}});
        std::string strHead = R"({"PanelID":"1","DeviceID":")" + std::to_string(i) + R"(","Card":")";
        strLines += strHead + std::string((1u << 20) - strHead.size() - 2, '\x01') + "\"}\n";
    }
    std::string strConfig = dir.Write("host.json", json{{"channels", jChannels}}.dump());
    std::string strFile = dir.Write("long.txt", strLines);
    // Counted, not printed: the test is of the console, not of writing 512 MiB of escaped text.
    CServedConsole console({"--config", strConfig, "--port", strPort, "--quiet"});
    long lBeforeKiB = console.PeakRssKiB();

    std::atomic<bool> bReading{true};
    std::string strSeen;
    std::vector<std::thread> vPages;
    for (int i = 0; i < 2; ++i) {
        vPages.emplace_back([&, i] {
            httplib::Client page("127.0.0.1", console.GetHttpPort());
            page.set_read_timeout(kToolTimeout);
            std::string strStream;
            page.Get("/api/stream", [&](const char* pData, std::size_t uiLen) {
                if (i == 0 && strStream.size() < (4u << 20)) {
                    strStream.append(pData, uiLen);
                }
                return bReading.load();
            });
            if (i == 0) {
                strSeen = strStream;
            }
        });
    }
    CToolProcess peer(ACLPEER_PATH, {"--port", strPort, "--file", strFile, "--rate", "0", "--count", "128"});
    EXPECT_EQ(peer.Wait(std::chrono::seconds(120)), 0) << peer.ReadStderr();
    EXPECT_TRUE(WaitUntil([&] { return console.Get("/api/state").value("status", "") == "connected"; }));
    bReading = false;
    for (std::thread& page : vPages) {
        page.join();
    }
    EXPECT_NE(strSeen.find(R"("length":1048576,"shown_bytes":4096)"), std::string::npos) << strSeen.substr(0, 2000);
    long lGrowthKiB = console.PeakRssKiB() - lBeforeKiB;
    RecordProperty("peak_growth_kib", static_cast<int>(lGrowthKiB));
#if !defined(__SANITIZE_ADDRESS__)
    // The sanitizer's quarantine keeps hundreds of freed megabyte lines resident.
    EXPECT_LT(lGrowthKiB, 64 * 1024) << "KiB more at the peak than before the lines";
#endif
    console.GetProcess().Signal(SIGTERM);
    EXPECT_EQ(console.GetProcess().Wait(kToolTimeout), 0) << console.GetProcess().ReadStderr();
}

}  // namespace
