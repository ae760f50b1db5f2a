#include "utility/sysutils/common/time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

using namespace SysUtils;

namespace {

// 2021-07-15 12:34:56 UTC, a Thursday, and 2021-01-15 12:34:56 UTC, a Friday.
const time_t kSummer = 1626352496;
const time_t kWinter = 1610714096;

tm Fields(int iYear, int iMonth, int iDay, int iHour, int iMinute, int iSecond, int iIsDst = 0)
{
    tm t_tm{};
    t_tm.tm_year = iYear - 1900;
    t_tm.tm_mon = iMonth - 1;
    t_tm.tm_mday = iDay;
    t_tm.tm_hour = iHour;
    t_tm.tm_min = iMinute;
    t_tm.tm_sec = iSecond;
    t_tm.tm_isdst = iIsDst;
    return t_tm;
}

SYSTEMTIME SystemTime(uint16_t wYear, uint16_t wMonth, uint16_t wDay, uint16_t wHour, uint16_t wMinute,
                      uint16_t wSecond, uint16_t wMilliseconds)
{
    SYSTEMTIME st{};
    st.wYear = wYear;
    st.wMonth = wMonth;
    st.wDay = wDay;
    st.wHour = wHour;
    st.wMinute = wMinute;
    st.wSecond = wSecond;
    st.wMilliseconds = wMilliseconds;
    return st;
}

std::string Text(const tm& t_tm)
{
    char szText[32];
    strftime(szText, sizeof(szText), "%Y-%m-%d %H:%M:%S", &t_tm);
    return szText;
}

std::string Text(const SYSTEMTIME& st)
{
    char szText[64];
    snprintf(szText, sizeof(szText), "%04u-%02u-%02u %02u:%02u:%02u.%03u w%u", st.wYear, st.wMonth, st.wDay,
             st.wHour, st.wMinute, st.wSecond, st.wMilliseconds, st.wDayOfWeek);
    return szText;
}

// One time zone with what the conversions must give in it.
struct ZoneCase {
    const char* szName;
    const char* szZone;
    time_t tBias;                // standard offset of January 1970, as seconds to subtract
    const char* szSummerLocal;   // kSummer in local fields
    const char* szWinterLocal;   // kWinter in local fields
};

const ZoneCase kZones[] = {
    {"UTC", "UTC", 0, "2021-07-15 12:34:56", "2021-01-15 12:34:56"},
    {"Taipei", "Asia/Taipei", -28800, "2021-07-15 20:34:56", "2021-01-15 20:34:56"},
    {"NewYork", "America/New_York", 18000, "2021-07-15 08:34:56", "2021-01-15 07:34:56"},
    // London kept British Standard Time (UTC+1) all through 1970.
    {"London", "Europe/London", -3600, "2021-07-15 13:34:56", "2021-01-15 12:34:56"},
};

// Runs each test under the zone's rules and restores the process's zone afterwards.
class ZoneTest : public testing::TestWithParam<ZoneCase> {
protected:
    void SetUp() override
    {
        std::string strFile = std::string("/usr/share/zoneinfo/") + GetParam().szZone;
        if (access(strFile.c_str(), R_OK) != 0) {
            GTEST_SKIP() << "no time-zone data for " << GetParam().szZone;
        }
        const char* szOld = getenv("TZ");
        m_bHadZone = szOld != nullptr;
        m_strOldZone = m_bHadZone ? szOld : "";
        setenv("TZ", GetParam().szZone, 1);
        tzset();
    }

    void TearDown() override
    {
        if (m_bHadZone) {
            setenv("TZ", m_strOldZone.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    bool m_bHadZone = false;
    std::string m_strOldZone;
};

}  // namespace

TEST_P(ZoneTest, LocalTimeBiasIsTheOffsetOfJanuary1970)
{
    EXPECT_EQ(UTCTime::GetLocalTimeBias(), GetParam().tBias);
}

TEST_P(ZoneTest, CalendarFieldsAreReadAsUTC)
{
    EXPECT_EQ(static_cast<time_t>(UTCTime().SetSystemTime(1970, 1, 1, 0, 0, 0, 0, 0, 0)), 0);
    EXPECT_EQ(static_cast<time_t>(UTCTime(Fields(2021, 7, 15, 12, 34, 56))), kSummer);
    EXPECT_EQ(static_cast<time_t>(UTCTime(Fields(2021, 1, 15, 12, 34, 56))), kWinter);
    // A daylight-saving flag on fields meant as UTC changes nothing.
    EXPECT_EQ(static_cast<time_t>(UTCTime(Fields(2021, 7, 15, 12, 34, 56, 1))), kSummer);

    UTCTime fromSystemTime(SystemTime(2021, 7, 15, 12, 34, 56, 789));
    EXPECT_EQ(static_cast<time_t>(fromSystemTime), kSummer);
    EXPECT_EQ(static_cast<timespec>(fromSystemTime).tv_nsec, 789000000);
}

TEST_P(ZoneTest, UTCTimeGivesUTCFields)
{
    EXPECT_EQ(Text(static_cast<tm>(UTCTime(kSummer))), "2021-07-15 12:34:56");
    timespec ts{kSummer, 789000000};
    EXPECT_EQ(Text(static_cast<SYSTEMTIME>(UTCTime(ts))), "2021-07-15 12:34:56.789 w4");
}

TEST_P(ZoneTest, SystemZoneConversionsFollowTheZoneRules)
{
    EXPECT_EQ(Text(UTCTimeToLocalTime(Fields(2021, 7, 15, 12, 34, 56))), GetParam().szSummerLocal);
    EXPECT_EQ(Text(UTCTimeToLocalTime(Fields(2021, 1, 15, 12, 34, 56))), GetParam().szWinterLocal);

    // The caller's daylight-saving flag is not trusted: the zone rules decide.
    const int kFlags[] = {0, 1, -1};
    for (int iIsDst : kFlags) {
        tm summer = UTCTimeToLocalTime(Fields(2021, 7, 15, 12, 34, 56));
        tm winter = UTCTimeToLocalTime(Fields(2021, 1, 15, 12, 34, 56));
        summer.tm_isdst = iIsDst;
        winter.tm_isdst = iIsDst;
        EXPECT_EQ(Text(LocalTimeToUTCTime(summer)), "2021-07-15 12:34:56") << iIsDst;
        EXPECT_EQ(Text(LocalTimeToUTCTime(winter)), "2021-01-15 12:34:56") << iIsDst;
    }
}

TEST_P(ZoneTest, SystemZoneConversionsOfSystemTimeKeepMilliseconds)
{
    SYSTEMTIME local = UTCTimeToLocalTime(SystemTime(2021, 7, 15, 12, 34, 56, 789));
    EXPECT_EQ(Text(local).substr(0, 19), GetParam().szSummerLocal);
    EXPECT_EQ(local.wMilliseconds, 789);
    EXPECT_EQ(Text(LocalTimeToUTCTime(local)), "2021-07-15 12:34:56.789 w4");
}

TEST_P(ZoneTest, ExplicitOffsetsIgnoreTheSystemZone)
{
    EXPECT_EQ(Text(LocalTimeToUTCTime(Fields(2021, 7, 15, 20, 34, 56), 28800, 0)), "2021-07-15 12:34:56");
    EXPECT_EQ(Text(UTCTimeToLocalTime(Fields(2021, 7, 15, 12, 34, 56), -18000, 3600)), "2021-07-15 08:34:56");
    EXPECT_EQ(Text(UTCTimeToLocalTime(Fields(2021, 1, 1, 2, 0, 0), -18000, 0)), "2020-12-31 21:00:00");
    EXPECT_EQ(Text(LocalTimeToUTCTime(SystemTime(2021, 1, 1, 2, 0, 0, 250), 28800, 0)),
              "2020-12-31 18:00:00.250 w4");
    EXPECT_EQ(Text(UTCTimeToLocalTime(SystemTime(2020, 12, 31, 18, 0, 0, 250), 28800, 0)),
              "2021-01-01 02:00:00.250 w5");
}

INSTANTIATE_TEST_SUITE_P(TimeZones, ZoneTest, testing::ValuesIn(kZones),
                         [](const testing::TestParamInfo<ZoneCase>& info) { return info.param.szName; });

TEST(UTCTime, FileTimeOf1970IsTheEpoch)
{
    const uint64_t kEpoch = 116444736000000000ULL;
    timespec ts = UTCTime(u64_to_ft(kEpoch));
    EXPECT_EQ(ts.tv_sec, 0);
    EXPECT_EQ(ts.tv_nsec, 0);
    EXPECT_EQ(ft_to_u64(UTCTime(time_t(0))), kEpoch);

    timespec withFraction = UTCTime(u64_to_ft(kEpoch + 10000000ULL * kSummer + 1234567));
    EXPECT_EQ(withFraction.tv_sec, kSummer);
    EXPECT_EQ(withFraction.tv_nsec, 123456700);
    EXPECT_EQ(ft_to_u64(UTCTime(withFraction)), kEpoch + 10000000ULL * kSummer + 1234567);
}

TEST(UTCTime, SettersAddSubSecondParts)
{
    timespec fromTm = UTCTime().SetTmTime(121, 6, 15, 12, 34, 56, 1, 2, 3);
    EXPECT_EQ(fromTm.tv_sec, kSummer);
    EXPECT_EQ(fromTm.tv_nsec, 1002003);
    timespec fromSystemTime = UTCTime().SetSystemTime(2021, 7, 15, 12, 34, 56, 1, 2, 3);
    EXPECT_EQ(fromSystemTime.tv_sec, kSummer);
    EXPECT_EQ(fromSystemTime.tv_nsec, 1002003);
}

TEST(UTCTime, SpanMovesSecondsOnly)
{
    timespec ts{1000000000, 500};
    UTCTime later = UTCTime(ts) + UTCTimeSpan(1, 0, 0, 0);
    EXPECT_EQ(static_cast<timespec>(later).tv_sec, 1000086400);
    EXPECT_EQ(static_cast<timespec>(later).tv_nsec, 500);
    later -= UTCTimeSpan(1, 0, 0, 0);
    EXPECT_EQ(later, UTCTime(ts));
    EXPECT_EQ(UTCTime(ts) - UTCTimeSpan(60), UTCTime(timespec{999999940, 500}));
}

TEST(UTCTime, OrdersBySecondsThenNanoseconds)
{
    UTCTime early(timespec{100, 5});
    UTCTime late(timespec{100, 6});
    UTCTime next(timespec{101, 0});
    EXPECT_TRUE(early < late && late < next && early < next);
    EXPECT_TRUE(late > early && late >= early && early <= late && early <= early && early >= early);
    EXPECT_TRUE(early != late);
    EXPECT_FALSE(early == late);
}

namespace {

// Whole seconds of the calendar clock read directly: time() reads a coarser copy that may lag a
// tick behind, so it cannot bound a precise reading.
time_t CalendarClockSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

}  // namespace

TEST(UTCTime, CurrentTimeReadsTheWallClock)
{
    time_t tBefore = CalendarClockSeconds();
    time_t tNow = UTCTime::GetCurrentTime();
    SYSTEMTIME st = UTCTime::GetCurrentSystemTime();
    EXPECT_GE(tNow, tBefore);
    EXPECT_LE(tNow, CalendarClockSeconds());
    EXPECT_GE(st.wYear, 2021);
    EXPECT_GE(static_cast<time_t>(UTCTime(UTCTime::GetCurrentFileTime())), tBefore);
}

TEST(FileTimeRepacking, SplitsIntoLowAndHighHalves)
{
    const uint64_t kValue = 0x0123456789ABCDEFULL;
    FILETIME ft = u64_to_ft(kValue);
    EXPECT_EQ(ft.dwLowDateTime, 0x89ABCDEFu);
    EXPECT_EQ(ft.dwHighDateTime, 0x01234567u);
    ULARGE_INTEGER uli = ft_to_uli(ft);
    EXPECT_EQ(uli.QuadPart, kValue);
    EXPECT_EQ(uli.u.LowPart, 0x89ABCDEFu);
    EXPECT_EQ(uli.HighPart, 0x01234567u);
    EXPECT_EQ(uli_to_u64(u64_to_uli(kValue)), kValue);
    EXPECT_EQ(ft_to_u64(uli_to_ft(uli)), kValue);
}

TEST(UTCTimeSpan, BuildsFromItsParts)
{
    struct Case {
        UTCTimeSpan span;
        int32_t iSeconds;
    };
    UTCTimeSpan setDay;
    setDay.SetDay(2, 0, 0, 5);
    UTCTimeSpan setMinute;
    setMinute.SetMinute(-1, -1);
    const Case kCases[] = {
        {UTCTimeSpan(), 0},
        {UTCTimeSpan(-7), -7},
        {UTCTimeSpan(2, 3), 123},
        {UTCTimeSpan(1, 2, 3), 3723},
        {UTCTimeSpan(1, 1, 1, 1), 90061},
        {setDay, 172805},
        {setMinute, -61},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(c.span.GetSecond(), c.iSeconds);
    }
}

TEST(UTCTimeSpan, SplitsTruncatingTowardZero)
{
    struct Case {
        int32_t iSeconds;
        int32_t iDay, iHour, iMinute, iResidualHour, iResidualMinute, iResidualSecond;
    };
    const Case kCases[] = {
        {90061, 1, 25, 1501, 1, 1, 1},
        {-61, 0, 0, -1, 0, -1, -1},
        {-90061, -1, -25, -1501, -1, -1, -1},
        {59, 0, 0, 0, 0, 0, 59},
    };
    for (const Case& c : kCases) {
        UTCTimeSpan span(c.iSeconds);
        EXPECT_EQ(span.GetDay(), c.iDay) << c.iSeconds;
        EXPECT_EQ(span.GetHour(), c.iHour) << c.iSeconds;
        EXPECT_EQ(span.GetMinute(), c.iMinute) << c.iSeconds;
        EXPECT_EQ(span.GetResidualHour(), c.iResidualHour) << c.iSeconds;
        EXPECT_EQ(span.GetResidualMinute(), c.iResidualMinute) << c.iSeconds;
        EXPECT_EQ(span.GetResidualSecond(), c.iResidualSecond) << c.iSeconds;
    }
}

TEST(UTCTimeSpan, ArithmeticAndComparisonUseSeconds)
{
    UTCTimeSpan span(10);
    span += UTCTimeSpan(5);
    span -= UTCTimeSpan(1);
    EXPECT_EQ(span.GetSecond(), 14);
    EXPECT_EQ((UTCTimeSpan(3) + UTCTimeSpan(4)).GetSecond(), 7);
    EXPECT_EQ((UTCTimeSpan(3) - UTCTimeSpan(4)).GetSecond(), -1);
    EXPECT_TRUE(UTCTimeSpan(1) < UTCTimeSpan(2) && UTCTimeSpan(2) > UTCTimeSpan(1));
    EXPECT_TRUE(UTCTimeSpan(2) <= UTCTimeSpan(2) && UTCTimeSpan(2) >= UTCTimeSpan(2));
    EXPECT_TRUE(UTCTimeSpan(60) == UTCTimeSpan(1, 0) && UTCTimeSpan(60) != UTCTimeSpan(61));
}
