// The receiver's framing as its sink sees it: a recording sink takes every line that the receiver
// hands on, lines that match no channel included, and each sender's start and end.
#include "MetadataModel3rdParty/MetadataModelACLenel/LenelReceiver.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <mutex>
#include <string>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/LineSplitter.h"
#include "tests/receiver/RecordingSink.h"
#include "tests/support/FreePort.h"
#include "tests/support/TestPeer.h"

namespace {

// Gives each test its own running receiver on a free port with one connected peer. A failed ASSERT
// in SetUp makes GoogleTest skip the test body, though TearDown still runs.
class LenelReceiverDataPath : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_uiPort = FindFreePort();
        T_RECEIVER_SETTINGS settings;
        settings.iPort = m_uiPort;
        ASSERT_TRUE(m_receiver.Start(settings));
        ASSERT_TRUE(m_peer.Connect(m_uiPort));
    }
    void TearDown() override { EXPECT_TRUE(m_receiver.Stop()); }

    // Declared before the receiver, which is constructed with it; members go in reverse order, so
    // the sink outlives the receiver.
    CRecordingSink m_sink;
    LenelReceiver m_receiver {m_sink};
    CTestPeer m_peer;
    uint16_t m_uiPort = 0;
};

// The Seq value makes each line different, so a lost, repeated or swapped line shows in a
// comparison.
std::vector<std::string> NumberedLines(int iCount)
{
    std::vector<std::string> vLines;
    for (int i = 0; i < iCount; ++i) {
        vLines.push_back("{\"Seq\":\"" + std::to_string(i) + "\",\"PanelID\":\"1\",\"DeviceID\":\"1\"}");
    }
    return vLines;
}

// The last line gets its line feed too, so streams sent one after another do not run together.
std::string Joined(const std::vector<std::string>& vLines)
{
    std::string strStream;
    for (const std::string& strLine : vLines) {
        strStream += strLine + "\n";
    }
    return strStream;
}

}  // namespace

TEST_F(LenelReceiverDataPath, HandsOnEveryLineButTheKeepAliveUnchanged)
{
    // Eight lines go out and six are expected: just the two that are exactly "{}" are dropped,
    // while "{}\r" is handed on. The second "{}" stands before "last", so if it were handed on it
    // would be among the lines by the time six have arrived.
    const std::string strStream = std::string("{}\n{}\r\n\nevent one\n##CONNECTION_LOST##\r\n") +
                                  std::string("nul\0inside\n", 11) + "{}\nlast\n";
    ASSERT_TRUE(m_peer.Send(strStream));
    ASSERT_TRUE(m_sink.WaitForLines(6));
    const std::vector<std::string> vExpected {"{}\r", "", "event one", "##CONNECTION_LOST##\r",
                                              std::string("nul\0inside", 10), "last"};
    EXPECT_EQ(m_sink.Lines(), vExpected);
    EXPECT_TRUE(m_sink.AllZeroTerminated());
}

TEST_F(LenelReceiverDataPath, JoinsLinesSplitAcrossManySmallWrites)
{
    const std::vector<std::string> vLines = NumberedLines(200);
    // Pieces of 1, 3 and 7 bytes put the cuts at different places in the lines. The same 200 lines
    // go out three times over one connection, so 600 must arrive in order.
    for (std::size_t uiPiece : {1u, 3u, 7u}) {
        ASSERT_TRUE(m_peer.SendInPieces(Joined(vLines), uiPiece));
    }
    ASSERT_TRUE(m_sink.WaitForLines(3 * vLines.size()));
    std::vector<std::string> vExpected;
    for (int i = 0; i < 3; ++i) {
        vExpected.insert(vExpected.end(), vLines.begin(), vLines.end());
    }
    EXPECT_EQ(m_sink.Lines(), vExpected);
}

TEST_F(LenelReceiverDataPath, HandsOnManyLinesOfOneWriteInOrder)
{
    const std::vector<std::string> vLines = NumberedLines(5000);
    ASSERT_TRUE(m_peer.Send(Joined(vLines)));
    ASSERT_TRUE(m_sink.WaitForLines(vLines.size()));
    EXPECT_EQ(m_sink.Lines(), vLines);
}

TEST_F(LenelReceiverDataPath, TellsOfTheSenderBeforeItsLinesAndOfItsEndAfterThem)
{
    // The keep-alive and the unterminated tail must leave no trace in the calls, not even when the
    // connection closes with the tail still pending.
    ASSERT_TRUE(m_peer.Send("first\n{}\nsecond\nunfinished"));
    ASSERT_TRUE(m_sink.WaitForLines(2));
    m_peer.Close();
    ASSERT_TRUE(m_sink.WaitForPeerDowns(1));
    const std::vector<std::string> vExpected {CRecordingSink::kPeerUp, "first", "second", CRecordingSink::kPeerDown};
    EXPECT_EQ(m_sink.Calls(), vExpected);
}

// However many there are, the sender's over-long lines are said once a minute, naming it; the
// lines around them go on.
TEST_F(LenelReceiverDataPath, SaysDiscardedOverLongLinesOnceNamingTheSender)
{
    const std::string strTooLong(CLineSplitter::kMaxLineLength + 1, 'X');
    // The sender's line of its accept is said before its first line is delivered.
    ASSERT_TRUE(m_peer.Send("before\n"));
    ASSERT_TRUE(m_sink.WaitForLines(1));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(m_peer.Send(strTooLong + "\n" + strTooLong + "\n" + strTooLong + "\nafter\n"));
    const bool bDelivered = m_sink.WaitForLines(2);
    const std::string strSaid = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bDelivered);
    EXPECT_EQ(m_sink.Lines(), (std::vector<std::string> {"before", "after"}));
    EXPECT_EQ(strSaid, "[LenelReceiver] sender 127.0.0.1: discarded a line longer than 1048576 bytes\n");
}

namespace {

// Notes the name of the thread that tells it of a sender: the receiver's own.
class CThreadNameSink : public CRecordingSink {
public:
    void OnPeerUp() override
    {
        // Linux limits a thread name to 16 bytes with its terminator; "acl-rx:65535" takes 13, so
        // the longest port still fits.
        char sName[16] = {};
        pthread_getname_np(pthread_self(), sName, sizeof sName);
        {
            // The receiver's thread writes the name and the test's thread reads it. The inner
            // block releases the lock before the base class is called.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_strName = sName;
        }
        // Called last, so the name is already stored when the base class records the sender.
        CRecordingSink::OnPeerUp();
    }
    std::string Name()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_strName;
    }

private:
    std::mutex m_mutex;
    std::string m_strName;
};

}  // namespace

TEST(LenelReceiverThread, IsNamedAfterItsPortForTheOperator)
{
    // Must outlive the receiver that is given it, hence declared first.
    CThreadNameSink sink;
    LenelReceiver receiver(sink);
    T_RECEIVER_SETTINGS settings;
    settings.iPort = FindFreePort();
    ASSERT_TRUE(receiver.Start(settings));
    CTestPeer peer;
    ASSERT_TRUE(peer.Connect(static_cast<uint16_t>(settings.iPort)));
    ASSERT_TRUE(peer.Send("line\n"));
    // The sink is told of a sender before its lines, so once a line has arrived the name has been
    // noted.
    ASSERT_TRUE(sink.WaitForLines(1));
    EXPECT_EQ(sink.Name(), "acl-rx:" + std::to_string(settings.iPort));
    EXPECT_TRUE(receiver.Stop());
}
