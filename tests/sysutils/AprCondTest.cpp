/*
 * Checks the event class AprCond in both reset modes: the parameterised tests run once with auto
 * reset and once with manual reset, and the plain ones cover blocking and timing. DelayedSetter
 * supplies the set from a second thread where a wait has to be ended from outside.
 */
#include "utility/sysutils/apr/apr_cond.h"
#include "utility/sysutils/common/system.h"

#include <gtest/gtest.h>

#include <thread>

using SysUtils::AprCond;
using SysUtils::GetTimeCountMS;
using SysUtils::SleepMS;

namespace {

// Sets the event from another thread after a short delay.
class DelayedSetter {
public:
    explicit DelayedSetter(AprCond& cond) : m_thread([&cond] {
        SleepMS(50);
        cond.set();
    })
    {
    }
    // Joins here, so a setter declared after its event is destroyed first and its thread never
    // touches a dead AprCond.
    ~DelayedSetter() { m_thread.join(); }

private:
    std::thread m_thread;
};

struct ResetModeCase {
    const char* szName;
    bool fManualReset;
    bool bSetAfterSatisfiedWait;  // what a second test sees after one satisfied wait
};

class AprCondResetMode : public testing::TestWithParam<ResetModeCase> {};

const ResetModeCase kResetModes[] = {
    {"AutoReset", false, false},
    {"ManualReset", true, true},
};

}  // namespace

TEST_P(AprCondResetMode, SetBeforeWaitIsNotLost)
{
    AprCond cond(GetParam().fManualReset);
    cond.set();
    EXPECT_TRUE(cond.wait());
    // A time-out of 0 only asks for the state: an auto-reset event was used up by the wait before,
    // a manual-reset one is still set.
    EXPECT_EQ(cond.timedwait(0), GetParam().bSetAfterSatisfiedWait);

    cond.set();
    EXPECT_TRUE(cond.timedwait(1000));
    EXPECT_EQ(cond.timedwait(0), GetParam().bSetAfterSatisfiedWait);
}

TEST_P(AprCondResetMode, TwoSetsAreOneSignal)
{
    AprCond cond(GetParam().fManualReset);
    cond.set();
    cond.set();
    EXPECT_TRUE(cond.timedwait(0));
    // Were sets counted, the auto-reset case would find a second signal here.
    EXPECT_EQ(cond.timedwait(0), GetParam().bSetAfterSatisfiedWait);
}

TEST_P(AprCondResetMode, ResetClearsTheEvent)
{
    AprCond cond(GetParam().fManualReset);
    cond.set();
    cond.reset();
    EXPECT_FALSE(cond.timedwait(0));
}

TEST_P(AprCondResetMode, WaitReturnsWhenAnotherThreadSets)
{
    AprCond cond(GetParam().fManualReset);
    DelayedSetter setter(cond);
    EXPECT_TRUE(cond.wait());
}

TEST_P(AprCondResetMode, TimedWaitIsSatisfiedByASetFromAnotherThread)
{
    AprCond cond(GetParam().fManualReset);
    DelayedSetter setter(cond);
    EXPECT_TRUE(cond.timedwait(10000));
}

INSTANTIATE_TEST_SUITE_P(AprCond, AprCondResetMode, testing::ValuesIn(kResetModes),
                         [](const testing::TestParamInfo<ResetModeCase>& info) { return info.param.szName; });

TEST(AprCond, AutoResetSecondWaitBlocksUntilNextSet)
{
    AprCond cond(false);
    cond.set();
    EXPECT_TRUE(cond.wait());
    EXPECT_FALSE(cond.timedwait(100));
    DelayedSetter setter(cond);
    EXPECT_TRUE(cond.wait());
}

TEST(AprCond, TimedWaitZeroOnClearedEventFailsAtOnce)
{
    AprCond cond(false);
    int64_t iStart = GetTimeCountMS();
    EXPECT_FALSE(cond.timedwait(0));
    EXPECT_LT(GetTimeCountMS() - iStart, 1000);
}

TEST(AprCond, TimedWaitOnUnsetEventTimesOutAfterItsInterval)
{
    AprCond cond(true);
    int64_t iStart = GetTimeCountMS();
    EXPECT_FALSE(cond.timedwait(500));
    int64_t iElapsed = GetTimeCountMS() - iStart;
    // Allows 10 ms below the 500 ms asked for, for clock rounding, and 2.5 s above it for a busy
    // machine.
    EXPECT_GE(iElapsed, 490);
    EXPECT_LT(iElapsed, 3000);
}
