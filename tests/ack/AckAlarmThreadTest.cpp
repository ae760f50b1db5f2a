// The alarm thread of an acknowledged stream's delay: its flag rises once the time set has
// passed, never before, and a Set or Clear lowers it.
#include <gtest/gtest.h>

#include "MetadataModel3rdParty/MetadataModelACLenel/AckAlarmThread.h"
#include "tests/support/Wait.h"

namespace {

bool IsRung(const CAckAlarmThread& alarm)
{
    return alarm.Rung().load(std::memory_order_relaxed);
}

}  // namespace

TEST(AckAlarmThread, RingsOnceTheTimeHasPassedAndNotBefore)
{
    CAckAlarmThread alarm;
    EXPECT_FALSE(IsRung(alarm));
    const int64_t llAtMS = alarm.NowMS() + 50;
    alarm.Set(llAtMS);
    ASSERT_TRUE(WaitUntil([&]() { return IsRung(alarm); }));
    EXPECT_GE(alarm.NowMS(), llAtMS);

    alarm.Clear();
    EXPECT_FALSE(IsRung(alarm));
    alarm.Set(alarm.NowMS() - 1);
    EXPECT_TRUE(WaitUntil([&]() { return IsRung(alarm); })) << "a time already passed rings at once";
}

// The thread sleeps toward the earlier time: it must find the later one when it wakes, and a
// cleared alarm must stay quiet.
TEST(AckAlarmThread, ALaterTimeOrAClearReplacesTheOneTheThreadSleepsToward)
{
    CAckAlarmThread alarm;
    const int64_t llEarlyMS = alarm.NowMS() + 30;
    alarm.Set(llEarlyMS);
    alarm.Set(llEarlyMS + 3600 * 1000);
    CAckAlarmThread cleared;
    cleared.Set(llEarlyMS);
    cleared.Clear();
    ASSERT_TRUE(WaitUntil([&]() { return alarm.NowMS() >= llEarlyMS + 100; }));
    EXPECT_FALSE(IsRung(alarm));
    EXPECT_FALSE(IsRung(cleared));

    const int64_t llSoonMS = alarm.NowMS() + 20;
    alarm.Set(llSoonMS);
    EXPECT_TRUE(WaitUntil([&]() { return IsRung(alarm); })) << "an earlier time wakes the sleeping thread";
    EXPECT_GE(alarm.NowMS(), llSoonMS);
}
