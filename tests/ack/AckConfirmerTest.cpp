// The confirmation writer: when a confirmation is due, what a socket that takes little or
// nothing receives, and that only the newest confirmation waits.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MetadataModel3rdParty/MetadataModelACLenel/AckConfirmer.h"
#include "tests/support/ManualAckAlarm.h"

namespace {

// A peer socket that takes at most m_uiRoom bytes per write (unlimited when -1).
class CFakeSocket {
public:
    CAckConfirmer::FnWrite Writer()
    {
        return [this](const char* pData, std::size_t uiLen, std::size_t* puiWritten) {
            if (m_bFailed) {
                return ePeerFailed;
            }
            const std::size_t uiTaken = uiLen < m_uiRoom ? uiLen : m_uiRoom;
            if (uiTaken == 0) {
                return ePeerBlocked;
            }
            m_strWire.append(pData, uiTaken);
            m_uiRoom -= uiTaken;
            *puiWritten = uiTaken;
            return ePeerWritten;
        };
    }

    std::string m_strWire;
    std::size_t m_uiRoom = static_cast<std::size_t>(-1);
    bool m_bFailed = false;
};

class AckConfirmerTest : public testing::Test {
protected:
    AckConfirmerTest() : m_alarm(1000), m_confirmer(m_alarm) {}

    // As the receiver does after each line.
    void Deliver(uint64_t ullFrom, uint64_t ullTo)
    {
        for (uint64_t i = ullFrom; i <= ullTo; ++i) {
            m_confirmer.Delivered(i);
            m_confirmer.FlushIfDue(m_socket.Writer());
        }
    }

    CManualAckAlarm m_alarm;
    CFakeSocket m_socket;
    CAckConfirmer m_confirmer;
};

}  // namespace

TEST_F(AckConfirmerTest, TheAnswerAndAKeepAliveAreConfirmedAtOnce)
{
    EXPECT_EQ(m_confirmer.WaitMS(), -1);
    m_confirmer.ConfirmNow(0);
    EXPECT_EQ(m_confirmer.WaitMS(), 0);
    m_confirmer.Flush(m_socket.Writer());
    EXPECT_EQ(m_socket.m_strWire, "ACK 0\n");
    EXPECT_EQ(m_confirmer.WaitMS(), -1);
    // The largest 64-bit value must come out with all its 20 digits, unsigned.
    m_confirmer.ConfirmNow(18446744073709551615ull);
    m_confirmer.Flush(m_socket.Writer());
    EXPECT_EQ(m_socket.m_strWire, "ACK 0\nACK 18446744073709551615\n");
}

TEST_F(AckConfirmerTest, DeliveriesAreConfirmedAfterTheLineCountOrTheDelayWhicheverComesFirst)
{
    const uint64_t kCount = CAckConfirmer::kMaxUnconfirmedLines;
    Deliver(1, kCount - 1);
    EXPECT_EQ(m_socket.m_strWire, "");
    EXPECT_EQ(m_confirmer.WaitMS(), CAckConfirmer::kMaxDelayMS);
    Deliver(kCount, kCount);
    EXPECT_EQ(m_socket.m_strWire, "ACK " + std::to_string(kCount) + "\n");

    m_socket.m_strWire.clear();
    Deliver(kCount + 1, kCount + 4);
    m_alarm.Advance(60);
    EXPECT_EQ(m_confirmer.WaitMS(), 40);
    m_confirmer.Flush(m_socket.Writer());
    EXPECT_EQ(m_socket.m_strWire, "");
    m_alarm.Advance(40);
    EXPECT_EQ(m_confirmer.WaitMS(), 0);
    m_confirmer.FlushIfDue(m_socket.Writer());
    EXPECT_EQ(m_socket.m_strWire, "ACK " + std::to_string(kCount + 4) + "\n");
    EXPECT_EQ(m_confirmer.WaitMS(), -1);
}

TEST_F(AckConfirmerTest, ASenderThatDoesNotReadLeavesOnlyTheNewestConfirmationWaiting)
{
    m_socket.m_uiRoom = 0;
    for (uint64_t i = 1; i <= 100000; ++i) {
        m_confirmer.ConfirmNow(i);
        m_confirmer.Flush(m_socket.Writer());
    }
    EXPECT_EQ(m_socket.m_strWire, "");
    EXPECT_EQ(m_confirmer.WaitMS(), CAckConfirmer::kMaxDelayMS) << "tried again later, not in a spin";
    m_socket.m_uiRoom = static_cast<std::size_t>(-1);
    m_confirmer.Flush(m_socket.Writer());
    EXPECT_EQ(m_socket.m_strWire, "") << "not tried again before the delay";
    m_alarm.Advance(CAckConfirmer::kMaxDelayMS);
    EXPECT_EQ(m_confirmer.WaitMS(), 0);
    m_confirmer.FlushIfDue(m_socket.Writer());
    EXPECT_EQ(m_socket.m_strWire, "ACK 100000\n");
}

TEST_F(AckConfirmerTest, ALineBegunIsFinishedBeforeANewerOne)
{
    m_socket.m_uiRoom = 3;
    m_confirmer.ConfirmNow(12345);
    m_confirmer.Flush(m_socket.Writer());
    EXPECT_EQ(m_socket.m_strWire, "ACK");
    m_confirmer.ConfirmNow(12399);
    m_socket.m_uiRoom = 4;
    m_alarm.Advance(CAckConfirmer::kMaxDelayMS);
    m_confirmer.Flush(m_socket.Writer());
    EXPECT_EQ(m_socket.m_strWire, "ACK 123");
    m_socket.m_uiRoom = static_cast<std::size_t>(-1);
    m_alarm.Advance(CAckConfirmer::kMaxDelayMS);
    m_confirmer.Flush(m_socket.Writer());
    EXPECT_EQ(m_socket.m_strWire, "ACK 12345\nACK 12399\n");
}

// The reading goes on: what the sender wrote before resetting its connection is still delivered.
TEST_F(AckConfirmerTest, AFailedWriteEndsTheConfirmationsOnly)
{
    m_socket.m_bFailed = true;
    m_confirmer.ConfirmNow(1);
    m_confirmer.Flush(m_socket.Writer());
    EXPECT_EQ(m_confirmer.WaitMS(), -1) << "no wake-ups for a connection that takes nothing";
    m_socket.m_bFailed = false;
    m_confirmer.ConfirmNow(2);
    m_alarm.Advance(CAckConfirmer::kMaxDelayMS);
    m_confirmer.Flush(m_socket.Writer());
    EXPECT_EQ(m_socket.m_strWire, "") << "nothing more is written to a failed connection";
}

// The receiver asks after every line, so a host whose callbacks take 20 ms each still has its
// lines confirmed by the first line after the delay, not some lines later.
TEST_F(AckConfirmerTest, WithSlowCallbacksTheDelayIsJudgedAtEveryLine)
{
    const int64_t kCallbackMS = 20;
    uint64_t ullSeq = 0;
    while (m_socket.m_strWire.empty() && ullSeq < 100) {
        m_confirmer.Delivered(++ullSeq);
        m_alarm.Advance(kCallbackMS);
        m_confirmer.FlushIfDue(m_socket.Writer());
    }
    EXPECT_EQ(ullSeq, static_cast<uint64_t>(CAckConfirmer::kMaxDelayMS / kCallbackMS));
    EXPECT_EQ(m_socket.m_strWire, "ACK " + std::to_string(ullSeq) + "\n");
}

// Without a clock read per line: the delay is the alarm's.
TEST_F(AckConfirmerTest, TheCountIsJudgedAtEveryLine)
{
    Deliver(1, CAckConfirmer::kMaxUnconfirmedLines);
    EXPECT_EQ(m_socket.m_strWire, "ACK " + std::to_string(CAckConfirmer::kMaxUnconfirmedLines) + "\n");
    EXPECT_LE(m_alarm.ClockReads(), 2u);
}

// Before the receiver closes a connection: what was delivered is confirmed at once, also on a
// socket that took nothing a moment ago, and nothing is written when nothing waits.
TEST_F(AckConfirmerTest, TheLastFlushConfirmsWhatWasDeliveredAtOnce)
{
    m_confirmer.FlushLast(m_socket.Writer());
    EXPECT_EQ(m_socket.m_strWire, "");
    m_socket.m_uiRoom = 0;
    m_confirmer.Delivered(1);
    m_confirmer.ConfirmNow(1);
    m_confirmer.Flush(m_socket.Writer());  // blocked
    m_confirmer.Delivered(2);
    m_confirmer.Delivered(3);
    m_socket.m_uiRoom = static_cast<std::size_t>(-1);
    m_confirmer.FlushLast(m_socket.Writer());
    EXPECT_EQ(m_socket.m_strWire, "ACK 3\n");
}
