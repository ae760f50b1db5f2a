// Internal: calendar time: a UTC instant, a span in seconds, Windows-layout time records and zone
// conversions: the calendar half of SysUtils' time services, beside the millisecond clocks of
// system.h, kept so that code needing dates has one tested way to them. Nothing in the plug-in,
// the tools or the benchmarks calls it today, so it is a library of its own (sysutils_time) that
// the plug-in module does not link; its tests (tests/sysutils/TimeTest.cpp) keep it working.
#ifndef UTILITY_SYSUTILS_COMMON_TIME_H
#define UTILITY_SYSUTILS_COMMON_TIME_H

#include <cstdint>
#include <ctime>

namespace SysUtils {

struct SYSTEMTIME {
    uint16_t wYear;
    uint16_t wMonth;      // 1 to 12
    uint16_t wDayOfWeek;  // 0 = Sunday
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

// A 64-bit count of 100-nanosecond intervals since 1601-01-01 00:00:00 UTC.
struct FILETIME {
    uint32_t dwLowDateTime;
    uint32_t dwHighDateTime;
};

union ULARGE_INTEGER {
    struct {
        uint32_t LowPart;
        uint32_t HighPart;
    };
    struct {
        uint32_t LowPart;
        uint32_t HighPart;
    } u;
    uint64_t QuadPart;
};

// A signed span in whole seconds; divisions truncate toward zero.
class UTCTimeSpan {
public:
    UTCTimeSpan();
    explicit UTCTimeSpan(int32_t second);
    UTCTimeSpan(int32_t minute, int32_t second);
    UTCTimeSpan(int32_t hour, int32_t minute, int32_t second);
    UTCTimeSpan(int32_t day, int32_t hour, int32_t minute, int32_t second);

    void SetSecond(int32_t second);
    void SetMinute(int32_t minute, int32_t second);
    void SetHour(int32_t hour, int32_t minute, int32_t second);
    void SetDay(int32_t day, int32_t hour, int32_t minute, int32_t second);

    int32_t GetSecond() const;
    int32_t GetMinute() const;
    int32_t GetHour() const;
    int32_t GetDay() const;
    int32_t GetResidualSecond() const;
    int32_t GetResidualMinute() const;
    int32_t GetResidualHour() const;

    UTCTimeSpan operator+(const UTCTimeSpan& other) const;
    UTCTimeSpan operator-(const UTCTimeSpan& other) const;
    UTCTimeSpan& operator+=(const UTCTimeSpan& other);
    UTCTimeSpan& operator-=(const UTCTimeSpan& other);
    bool operator==(const UTCTimeSpan& other) const;
    bool operator!=(const UTCTimeSpan& other) const;
    bool operator<(const UTCTimeSpan& other) const;
    bool operator>(const UTCTimeSpan& other) const;
    bool operator<=(const UTCTimeSpan& other) const;
    bool operator>=(const UTCTimeSpan& other) const;

private:
    int32_t m_second;
};

// A UTC instant: seconds and nanoseconds since 1970-01-01 00:00:00 UTC, not normalised.
// Calendar fields given to it (tm, SYSTEMTIME) are read as UTC.
class UTCTime {
public:
    UTCTime();
    UTCTime(const UTCTime& other);
    UTCTime(time_t t);
    UTCTime(const tm& t_tm);
    UTCTime(const timespec& ts);
    UTCTime(const SYSTEMTIME& st);
    UTCTime(const FILETIME& ft);

    UTCTime& operator=(const UTCTime& other);
    UTCTime& operator=(time_t t);
    UTCTime& operator=(const tm& t_tm);
    UTCTime& operator=(const timespec& ts);
    UTCTime& operator=(const SYSTEMTIME& st);
    UTCTime& operator=(const FILETIME& ft);

    operator time_t() const;
    operator tm() const;
    operator timespec() const;
    operator SYSTEMTIME() const;
    operator FILETIME() const;

    // Year since 1900 and month 0 to 11, as in tm.
    UTCTime& SetTmTime(int tm_year, int tm_mon, int tm_mday, int tm_hour, int tm_min, int tm_sec,
                       int tm_milli_sec, int tm_micro_sec, int tm_nano_sec);
    // Full year and month 1 to 12, as in SYSTEMTIME.
    UTCTime& SetSystemTime(uint16_t wYear, uint16_t wMonth, uint16_t wDay, uint16_t wHour, uint16_t wMinute,
                           uint16_t wSecond, uint16_t wMilliseconds, uint16_t wMicroseconds,
                           uint16_t wNanoseconds);

    // A span moves the seconds only; the nanoseconds stay.
    UTCTime& operator+=(const UTCTimeSpan& span);
    UTCTime& operator-=(const UTCTimeSpan& span);
    UTCTime operator+(const UTCTimeSpan& span) const;
    UTCTime operator-(const UTCTimeSpan& span) const;

    bool operator==(const UTCTime& other) const;
    bool operator!=(const UTCTime& other) const;
    bool operator<(const UTCTime& other) const;
    bool operator>(const UTCTime& other) const;
    bool operator<=(const UTCTime& other) const;
    bool operator>=(const UTCTime& other) const;

    static UTCTime GetCurrentTime();
    static time_t GetCurrentTimeT();
    static tm GetCurrentTM();
    static timespec GetCurrentTimeSpec();
    // The monotonic clock's reading.
    static timespec GetCurrentTimeCount();
    static SYSTEMTIME GetCurrentSystemTime();
    static FILETIME GetCurrentFileTime();
    // Seconds to subtract from mktime's result to read fields as UTC (the zone's January 1970 offset).
    static time_t GetLocalTimeBias();

private:
    timespec m_ts;
};

ULARGE_INTEGER ft_to_uli(const FILETIME& ft);
uint64_t ft_to_u64(const FILETIME& ft);
FILETIME uli_to_ft(const ULARGE_INTEGER& uli);
uint64_t uli_to_u64(const ULARGE_INTEGER& uli);
FILETIME u64_to_ft(uint64_t u64);
ULARGE_INTEGER u64_to_uli(uint64_t u64);

// With the system's time zone.
tm LocalTimeToUTCTime(const tm& t_tm);
tm UTCTimeToLocalTime(const tm& t_tm);
SYSTEMTIME LocalTimeToUTCTime(const SYSTEMTIME& st);
SYSTEMTIME UTCTimeToLocalTime(const SYSTEMTIME& st);

// With explicit offsets east of UTC: tz_sec the zone's, dst_sec the daylight-saving one.
tm LocalTimeToUTCTime(const tm& t_tm, int tz_sec, int dst_sec);
tm UTCTimeToLocalTime(const tm& t_tm, int tz_sec, int dst_sec);
SYSTEMTIME LocalTimeToUTCTime(const SYSTEMTIME& st, int tz_sec, int dst_sec);
SYSTEMTIME UTCTimeToLocalTime(const SYSTEMTIME& st, int tz_sec, int dst_sec);

}  // namespace SysUtils

#endif
