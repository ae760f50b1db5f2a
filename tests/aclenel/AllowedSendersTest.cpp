// The "Allowed Senders" setting end to end: the built plug-in loaded as a host loads it, peers
// connecting from 127.0.0.1 and 127.0.0.2 (both loopback addresses), and what the host receives.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "MetadataModelBase/TextCopy.h"
#include "receiver/PluginHost.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const char* const kAllowedSenders = "UID_AC_LENEL_ALLOWED_SENDERS";
const unsigned int kRestore = 3601;
const unsigned long long kChannel = 0xA1;

// A TCP client bound to a chosen loopback source address before it connects to 127.0.0.1.
class SourcePeer {
public:
    explicit SourcePeer(const char* szSource) : m_strSource(szSource) {}
    ~SourcePeer() { Close(); }
    SourcePeer(const SourcePeer&) = delete;
    SourcePeer& operator=(const SourcePeer&) = delete;

    // Retries until the model listens or the time is up.
    bool Connect(uint16_t uiPort)
    {
        const auto deadline = std::chrono::steady_clock::now() + seconds(10);
        while (std::chrono::steady_clock::now() < deadline) {
            if (TryConnect(uiPort)) {
                return true;
            }
            Close();
            std::this_thread::sleep_for(milliseconds(20));
        }
        return false;
    }

    bool Send(const std::string& strData)
    {
        return send(m_iFd, strData.data(), strData.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(strData.size());
    }

    // Whether the model closed the connection within the time (end of stream or reset).
    bool WaitForClose(milliseconds timeout)
    {
        pollfd fd {m_iFd, POLLIN, 0};
        char cByte = 0;
        return poll(&fd, 1, static_cast<int>(timeout.count())) == 1 && recv(m_iFd, &cByte, 1, 0) <= 0;
    }

    void Close()
    {
        if (m_iFd >= 0) {
            close(m_iFd);
            m_iFd = -1;
        }
    }

private:
    bool TryConnect(uint16_t uiPort)
    {
        m_iFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in source {};
        source.sin_family = AF_INET;
        inet_pton(AF_INET, m_strSource.c_str(), &source.sin_addr);
        sockaddr_in target {};
        target.sin_family = AF_INET;
        target.sin_port = htons(uiPort);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return bind(m_iFd, reinterpret_cast<sockaddr*>(&source), sizeof(source)) == 0 &&
               connect(m_iFd, reinterpret_cast<sockaddr*>(&target), sizeof(target)) == 0;
    }

    std::string m_strSource;
    int m_iFd = -1;
};

std::string EventLine()
{
    return "{\"PanelID\":\"3\",\"DeviceID\":\"5\"}";
}

class AllowedSenders : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(m_host.Model(), nullptr);
        ASSERT_TRUE(m_host.AddChannel(kChannel, "3", "5"));
    }

    bool SetList(const std::string& strList)
    {
        TPluginUIConfig config;
        CopyText(config.sPluginID, kAllowedSenders);
        CopyText(config.sValue, strList);
        return m_host.Model()->SetSourceConfigList(&config, 1);
    }

    std::string StoredList()
    {
        TPluginUIConfig vConfig[2];
        EXPECT_TRUE(m_host.Model()->GetSourceConfigList(vConfig, 2));
        EXPECT_STREQ(vConfig[1].sPluginID, kAllowedSenders);
        return ReadText(vConfig[1].sValue);
    }

    // A peer from szSource is closed at once, without an event, and its line goes nowhere; the
    // refusal names the address on standard error.
    void ExpectRefused(const char* szSource)
    {
        const std::size_t uiEvents = m_host.Recorder().Events().size();
        const std::size_t uiDeliveries = m_host.Recorder().Deliveries().size();
        SourcePeer peer(szSource);
        testing::internal::CaptureStderr();
        const bool bConnected = peer.Connect(m_host.Port());
        peer.Send(EventLine() + "\n");
        const bool bClosed = peer.WaitForClose(seconds(5));
        const std::string strErr = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(bConnected);
        EXPECT_TRUE(bClosed) << szSource;
        EXPECT_NE(strErr.find(std::string("refused sender ") + szSource + ": not in Allowed Senders"),
                  std::string::npos)
            << strErr;
        EXPECT_EQ(m_host.Recorder().Events().size(), uiEvents);
        EXPECT_EQ(m_host.Recorder().Deliveries().size(), uiDeliveries);
    }

    // A peer from szSource raises 3601 and its line reaches the channel.
    void ExpectServed(const char* szSource)
    {
        const std::size_t uiEvents = m_host.Recorder().Events().size();
        const std::size_t uiDeliveries = m_host.Recorder().Deliveries().size();
        SourcePeer peer(szSource);
        ASSERT_TRUE(peer.Connect(m_host.Port()));
        ASSERT_TRUE(m_host.Recorder().WaitForEvents(uiEvents + 1)) << szSource;
        EXPECT_EQ(m_host.Recorder().EventIDs().back(), kRestore);
        ASSERT_TRUE(peer.Send(EventLine() + "\n"));
        ASSERT_TRUE(m_host.Recorder().WaitForDeliveries(uiDeliveries + 1)) << szSource;
        EXPECT_EQ(m_host.Recorder().Deliveries().back().strText, EventLine());
        peer.Close();
        ASSERT_TRUE(m_host.Recorder().WaitForEvents(uiEvents + 2));  // the connection's 3600
    }

    PluginHost m_host;
};

}  // namespace

TEST_F(AllowedSenders, EmptyListServesAnySender)
{
    EXPECT_EQ(StoredList(), "");
    ASSERT_TRUE(m_host.StartAndWaitForConnected());
    ExpectServed("127.0.0.1");
    ExpectServed("127.0.0.2");
}

TEST_F(AllowedSenders, RefusesASenderNotOnTheListAndServesOneOnIt)
{
    ASSERT_TRUE(SetList("127.0.0.2"));
    ASSERT_TRUE(m_host.StartAndWaitForConnected());
    ExpectRefused("127.0.0.1");
    ExpectServed("127.0.0.2");
}

TEST_F(AllowedSenders, MatchesBlocksAndLaterEntries)
{
    ASSERT_TRUE(SetList(" 10.0.0.0/8 , 127.0.0.0/31"));
    ASSERT_TRUE(m_host.StartAndWaitForConnected());
    ExpectServed("127.0.0.1");
    ExpectRefused("127.0.0.2");
}

TEST_F(AllowedSenders, AChangeTakesEffectAtTheNextConnect)
{
    ASSERT_TRUE(SetList("127.0.0.2"));
    ASSERT_TRUE(m_host.StartAndWaitForConnected());
    ASSERT_TRUE(SetList("127.0.0.1"));
    ExpectRefused("127.0.0.1");

    // The worker raises its 3600 and 3601 just after releasing the waiting call: wait for them, so
    // the peer's events are told from the worker's.
    ASSERT_TRUE(m_host.Model()->Disconnect(true));
    ASSERT_TRUE(m_host.Recorder().WaitForEvents(2));
    ASSERT_TRUE(m_host.Model()->Connect(true));
    ASSERT_TRUE(m_host.Recorder().WaitForEvents(3));
    ExpectServed("127.0.0.1");
    ExpectRefused("127.0.0.2");
}

TEST_F(AllowedSenders, ABadListIsRejectedAndTheStoredOneKept)
{
    const struct {
        const char* szList;
        bool bAccepted;
    } vCases[] = {
        {"1.2.3.4", true},   {"1.2.3.0/24", true}, {"0.0.0.0/0", true},   {" 1.2.3.4 , 5.6.0.0/16", true},
        {"", true},          {"a.b.c.d", false},   {"1.2.3.4/33", false}, {"1.2.3", false},
        {"256.1.1.1", false}, {"1.2.3.4,,5.6.7.8", false}, {"1.2.3.4,", false}, {"localhost", false},
    };
    for (const auto& c : vCases) {
        ASSERT_TRUE(SetList("127.0.0.2"));
        EXPECT_EQ(SetList(c.szList), c.bAccepted) << c.szList;
        EXPECT_EQ(StoredList(), c.bAccepted ? c.szList : "127.0.0.2") << c.szList;
    }
}

TEST_F(AllowedSenders, ABadListDoesNotStopTheOtherSettings)
{
    TPluginUIConfig vConfig[2];
    CopyText(vConfig[0].sPluginID, "UID_AC_LENEL_LISTENING_PORT");
    CopyText(vConfig[0].sValue, "7123");
    CopyText(vConfig[1].sPluginID, kAllowedSenders);
    CopyText(vConfig[1].sValue, "1.2.3.4/33");
    EXPECT_FALSE(m_host.Model()->SetSourceConfigList(vConfig, 2));

    TPluginUIConfig vStored[2];
    ASSERT_TRUE(m_host.Model()->GetSourceConfigList(vStored, 2));
    EXPECT_STREQ(vStored[0].sValue, "7123");
    EXPECT_STREQ(vStored[1].sValue, "");
}
