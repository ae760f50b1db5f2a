// The rate limit on refusal lines, on a clock the test moves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/RefusalLog.h"

namespace {

using Lines = std::vector<std::string>;

class RefusalLog : public testing::Test {
protected:
    RefusalLog() : m_log([this]() { return m_llNowMS; }) {}

    int64_t m_llNowMS = 1000;
    CRefusalLog m_log;
};

const char* const kReason = "not in Allowed Senders";

}  // namespace

TEST_F(RefusalLog, SaysTheFirstRefusalOfAKindAtOnce)
{
    EXPECT_EQ(m_log.Note("10.1.2.3", kReason), Lines{"refused sender 10.1.2.3: not in Allowed Senders"});
    EXPECT_EQ(m_log.Note("10.1.2.4", kReason), Lines{"refused sender 10.1.2.4: not in Allowed Senders"});
    EXPECT_EQ(m_log.Note("10.1.2.3", "TLS handshake failed: x"), Lines{"refused sender 10.1.2.3: TLS handshake failed: x"});
}

TEST_F(RefusalLog, HoldsBackRepeatsForAMinuteThenSaysHowMany)
{
    m_log.Note("10.1.2.3", kReason);
    for (int i = 0; i < 5; ++i) {
        m_llNowMS += 10000;
        EXPECT_TRUE(m_log.Note("10.1.2.3", kReason).empty()) << i;
    }
    m_llNowMS = 1000 + CRefusalLog::kWindowMS - 1;
    EXPECT_TRUE(m_log.TakeDue().empty());
    m_llNowMS += 1;
    EXPECT_EQ(m_log.TakeDue(),
              Lines{"refused sender 10.1.2.3: not in Allowed Senders (5 more in the last minute, left unsaid)"});
    EXPECT_TRUE(m_log.TakeDue().empty());
    EXPECT_EQ(m_log.Note("10.1.2.3", kReason), Lines{"refused sender 10.1.2.3: not in Allowed Senders"});
}

TEST_F(RefusalLog, ACountDueIsSaidBeforeTheNextLine)
{
    m_log.Note("10.1.2.3", kReason);
    m_log.Note("10.1.2.3", kReason);
    m_llNowMS += CRefusalLog::kWindowMS;
    EXPECT_EQ(m_log.Note("10.1.2.3", kReason),
              (Lines{"refused sender 10.1.2.3: not in Allowed Senders (1 more in the last minute, left unsaid)",
                     "refused sender 10.1.2.3: not in Allowed Senders"}));
}

TEST_F(RefusalLog, AKindWithoutRepeatsEndsSilently)
{
    m_log.Note("10.1.2.3", kReason);
    m_llNowMS += CRefusalLog::kWindowMS;
    EXPECT_TRUE(m_log.TakeDue().empty());
}

// A scan from many addresses keeps the memory bounded and still says how much it left unsaid.
TEST_F(RefusalLog, KindsBeyondTheLimitAreCountedTogether)
{
    for (std::size_t i = 0; i < CRefusalLog::kMaxKinds; ++i) {
        EXPECT_EQ(m_log.Note("10.0.0." + std::to_string(i), kReason).size(), 1u);
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(m_log.Note("192.168.0." + std::to_string(i), kReason).empty());
    }
    m_llNowMS += CRefusalLog::kWindowMS;
    EXPECT_EQ(m_log.TakeDue(), Lines{"refused 3 more connection(s) of further senders, left unsaid"});
}
