// The rate limit on the receiver's lines, on a clock the test moves.
#include "MetadataModel3rdParty/MetadataModelACLenel/RateLimitedLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

class RateLimitedLog : public testing::Test {
protected:
    RateLimitedLog()
        : m_log([this]() { return m_llNowMS; }, [this](const std::string& strLine) { m_vSaid.push_back(strLine); })
    {
    }

    // What was said since the last call.
    Lines Said()
    {
        Lines vSaid;
        vSaid.swap(m_vSaid);
        return vSaid;
    }

    int64_t m_llNowMS = 1000;
    Lines m_vSaid;
    CRateLimitedLog m_log;
};

const char* const kRefused = "refused sender 10.1.2.3: not in Allowed Senders";

}  // namespace

TEST_F(RateLimitedLog, SaysTheFirstLineOfAKindAtOnce)
{
    m_log.Note(kRefused);
    m_log.Note("refused sender 10.1.2.4: not in Allowed Senders");
    m_log.Note("sender 10.1.2.3: discarded a line longer than 1048576 bytes");
    EXPECT_EQ(Said(), (Lines{kRefused, "refused sender 10.1.2.4: not in Allowed Senders",
                             "sender 10.1.2.3: discarded a line longer than 1048576 bytes"}));
}

// However often a kind happens, it is said at most once a minute, and nothing is lost from the
// count.
TEST_F(RateLimitedLog, SaysAKindAtMostOnceAMinuteWithTheCountOfItsRepeats)
{
    const std::string strCounted = std::string(kRefused) + " (5 more in the last minute, left unsaid)";
    const std::string strCountedAgain = std::string(kRefused) + " (2 more in the last minute, left unsaid)";
    m_log.Note(kRefused);
    for (int i = 0; i < 5; ++i) {
        m_llNowMS += 10000;
        m_log.Note(kRefused);
    }
    m_llNowMS = 1000 + CRateLimitedLog::kWindowMS - 1;
    m_log.SayDue();
    EXPECT_EQ(Said(), (Lines{kRefused}));
    m_llNowMS += 1;
    m_log.SayDue();
    EXPECT_EQ(Said(), (Lines{strCounted}));
    // The count opened the kind's next minute: its repeats are counted again, not said.
    m_log.Note(kRefused);
    m_llNowMS += CRateLimitedLog::kWindowMS - 1;
    m_log.Note(kRefused);
    m_log.SayDue();
    EXPECT_TRUE(Said().empty());
    m_llNowMS += 1;
    m_log.Note(kRefused);  // the count due is said first; this one opens no new line
    EXPECT_EQ(Said(), (Lines{strCountedAgain}));
}

TEST_F(RateLimitedLog, AKindWithoutRepeatsEndsSilentlyAndIsSaidAtOnceNextTime)
{
    m_log.Note(kRefused);
    m_llNowMS += CRateLimitedLog::kWindowMS;
    m_log.SayDue();
    m_log.Note(kRefused);
    EXPECT_EQ(Said(), (Lines{kRefused, kRefused}));
}

// A scan from many addresses keeps the memory bounded and still says how much it left unsaid.
TEST_F(RateLimitedLog, KindsBeyondTheLimitAreCountedTogether)
{
    for (std::size_t i = 0; i < CRateLimitedLog::kMaxKinds; ++i) {
        m_log.Note("refused sender 10.0.0." + std::to_string(i) + ": not in Allowed Senders");
    }
    EXPECT_EQ(Said().size(), CRateLimitedLog::kMaxKinds);
    for (int i = 0; i < 3; ++i) {
        m_log.Note("refused sender 192.168.0." + std::to_string(i) + ": not in Allowed Senders");
    }
    EXPECT_TRUE(Said().empty());
    m_llNowMS += CRateLimitedLog::kWindowMS;
    m_log.SayDue();
    EXPECT_EQ(Said(), (Lines{"3 more line(s) of further kinds, left unsaid"}));
}
