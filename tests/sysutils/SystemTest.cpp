#include "utility/sysutils/common/system.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace SysUtils;

TEST(EpochTime, ShiftsBetween1970And1601)
{
    struct Case {
        uint64_t ullSince1970;
        uint64_t ullSince1601;
    };
    const Case kCases[] = {
        {0, 11644473600000ULL},
        {1, 11644473600001ULL},
        {1626352496789ULL, 1626352496789ULL + 11644473600000ULL},
        {UINT64_MAX - 11644473600000ULL, UINT64_MAX},
        {UINT64_MAX, 11644473600000ULL - 1},  // wraps modulo 2^64
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(AddEPOCHTimeMS(c.ullSince1970), c.ullSince1601) << c.ullSince1970;
        EXPECT_EQ(DeleteEPOCHTimeMS(c.ullSince1601), c.ullSince1970) << c.ullSince1601;
    }
}

TEST(EpochTime, RoundTripIsIdentity)
{
    const uint64_t kValues[] = {0, 1, 42, 11644473599999ULL, 1ULL << 63, UINT64_MAX};
    for (uint64_t ullValue : kValues) {
        EXPECT_EQ(DeleteEPOCHTimeMS(AddEPOCHTimeMS(ullValue)), ullValue);
        EXPECT_EQ(AddEPOCHTimeMS(DeleteEPOCHTimeMS(ullValue)), ullValue);
    }
}

namespace {

// The calendar clock read directly, in milliseconds. time() reads a coarser copy of it that may
// lag by a tick, so it cannot bound a precise reading.
int64_t CalendarClockMS()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

TEST(Clock, WallClockReadsMillisecondsSince1970)
{
    const int64_t iBefore = CalendarClockMS();
    const int64_t iNow = GetTimeMS();
    const int64_t iAfter = CalendarClockMS();
    EXPECT_GE(iNow, iBefore);
    EXPECT_LE(iNow, iAfter);
}

TEST(Clock, MonotonicReadingsNeverDecrease)
{
    int64_t iPrevious = GetTimeCountMS();
    for (int i = 0; i < 1000; ++i) {
        int64_t iNow = GetTimeCountMS();
        ASSERT_GE(iNow, iPrevious);
        iPrevious = iNow;
    }
}

TEST(Clock, SleepLastsAtLeastItsInterval)
{
    SleepMS(0);
    int64_t iStart = GetTimeCountMS();
    SleepMS(50);
    EXPECT_GE(GetTimeCountMS() - iStart, 49);
}
