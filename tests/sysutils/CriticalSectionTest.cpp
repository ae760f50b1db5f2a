#include "utility/sysutils/common/critical_section.h"

#include <gtest/gtest.h>

#include <thread>

using SysUtils::CriticalSection;
using SysUtils::CriticalSectionLock;

namespace {

// TryLock from a thread that does not own the section; releases it again when it got it.
bool TryLockElsewhere(CriticalSection& section)
{
    bool bTaken = false;
    std::thread other([&] {
        bTaken = section.TryLock();
        if (bTaken) {
            section.Unlock();
        }
    });
    other.join();
    return bTaken;
}

}  // namespace

TEST(CriticalSection, NestedLocksNeedAsManyUnlocksBeforeAnotherThreadGetsIt)
{
    CriticalSection section;
    section.Lock();
    section.Lock();
    EXPECT_TRUE(section.TryLock()) << "the owner may take it again";

    testing::internal::CaptureStderr();
    EXPECT_FALSE(TryLockElsewhere(section));
    section.Unlock();
    section.Unlock();
    EXPECT_FALSE(TryLockElsewhere(section));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "contention is reported silently";

    section.Unlock();
    EXPECT_TRUE(TryLockElsewhere(section));
}

TEST(CriticalSectionLock, HoldsTheSectionForItsScope)
{
    CriticalSection section;
    {
        CriticalSectionLock lock(&section);
        EXPECT_FALSE(TryLockElsewhere(section));
    }
    EXPECT_TRUE(TryLockElsewhere(section));
}

TEST(CriticalSectionLock, NullSectionHoldsNothing)
{
    CriticalSectionLock lock(nullptr);
    SUCCEED();
}
