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

TEST(Clock, WallClockReadsMillisecondsSince1970)
{
    int64_t iBefore = static_cast<int64_t>(time(nullptr)) * 1000;
    int64_t iNow = GetTimeMS();
    int64_t iAfter = static_cast<int64_t>(time(nullptr)) * 1000 + 1000;
    EXPECT_GE(iNow, iBefore);
    EXPECT_LT(iNow, iAfter);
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
