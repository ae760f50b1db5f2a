/*
 * Converts between calendar fields, Unix seconds, timespec and 100-ns file times by passing them
 * through UTCTime, which holds a single timespec. Its assignments turn each form into that
 * timespec and its conversion operators turn it back, so going from SYSTEMTIME to FILETIME takes
 * two steps. UTCTimeSpan is a bare count of seconds that shifts such an instant. The zone
 * functions at the end work on tm, and their SYSTEMTIME forms wrap the tm forms. Results depend on
 * the arguments, the system clocks and, where no offsets are passed, the C library's time zone.
 */
#include "utility/sysutils/common/time.h"

namespace SysUtils {

namespace {

// Seconds from 1601-01-01 to 1970-01-01, and the same distance in 100-ns file-time units.
const uint64_t kEpochDifferenceSeconds = 11644473600ULL;
// Signed, so it can be added to the negative counts of instants before 1970: 11,644,473,600 s
// times 10,000,000 units per second.
const int64_t kEpochDifferenceFileTime = 116444736000000000LL;
const uint64_t kFileTimeUnitsPerSecond = 10000000ULL;

timespec ReadClock(clockid_t clock)
{
    // Zeroed first, so a clock call that fails yields 0 s and 0 ns rather than stack contents.
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts;
}

tm GmTime(time_t t)
{
    tm result{};
    gmtime_r(&t, &result);
    return result;
}

// The fields are taken as UTC whatever the system's zone; timegm ignores tm_isdst.
time_t FieldsAsUTC(const tm& t_tm)
{
    // timegm normalises its argument in place, hence the copy. Out-of-range fields carry over: 30
    // February 2024 becomes 1 March 2024. A result of -1 is either a failure or the last second of
    // 1969.
    tm copy = t_tm;
    return timegm(&copy);
}

// Applies a tm conversion to a SYSTEMTIME, keeping its milliseconds (tm has none).
template <typename Convert>
SYSTEMTIME ConvertSystemTime(const SYSTEMTIME& st, Convert convert)
{
    // The converted fields are read as UTC again merely to carry them into a SYSTEMTIME unchanged;
    // no second zone shift happens. That trip also recomputes the weekday, which matters when the
    // conversion crosses midnight.
    tm converted = convert(static_cast<tm>(UTCTime(st)));
    SYSTEMTIME result = UTCTime(converted);
    result.wMilliseconds = st.wMilliseconds;
    return result;
}

}  // namespace

UTCTimeSpan::UTCTimeSpan() : m_second(0)
{
}

UTCTimeSpan::UTCTimeSpan(int32_t second) : m_second(second)
{
}

UTCTimeSpan::UTCTimeSpan(int32_t minute, int32_t second) : m_second(minute * 60 + second)
{
}

UTCTimeSpan::UTCTimeSpan(int32_t hour, int32_t minute, int32_t second)
    : m_second(hour * 3600 + minute * 60 + second)
{
}

// The parts are summed in int32_t, so the total must stay within about 24,855 days either way. 1
// day, 2 h, 3 min and 4 s give 86400 + 7200 + 180 + 4 = 93784. Parts need not be in clock range:
// 90 minutes is fine.
UTCTimeSpan::UTCTimeSpan(int32_t day, int32_t hour, int32_t minute, int32_t second)
    : m_second(day * 86400 + hour * 3600 + minute * 60 + second)
{
}

void UTCTimeSpan::SetSecond(int32_t second)
{
    *this = UTCTimeSpan(second);
}

// Replaces the whole span rather than one part of it: SetMinute(1, 30) leaves 90 s whatever was
// stored before.
void UTCTimeSpan::SetMinute(int32_t minute, int32_t second)
{
    *this = UTCTimeSpan(minute, second);
}

void UTCTimeSpan::SetHour(int32_t hour, int32_t minute, int32_t second)
{
    *this = UTCTimeSpan(hour, minute, second);
}

void UTCTimeSpan::SetDay(int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    *this = UTCTimeSpan(day, hour, minute, second);
}

int32_t UTCTimeSpan::GetSecond() const
{
    return m_second;
}

// A total, not a clock field: 93784 s gives 1563 minutes here, while GetResidualMinute gives 3.
int32_t UTCTimeSpan::GetMinute() const
{
    return m_second / 60;
}

int32_t UTCTimeSpan::GetHour() const
{
    return m_second / 3600;
}

int32_t UTCTimeSpan::GetDay() const
{
    return m_second / 86400;
}

// What is left after whole minutes. The remainder takes the sign of the span, so -90 s splits into
// -1 minute and -30 s, and the parts still add up to the span.
int32_t UTCTimeSpan::GetResidualSecond() const
{
    return GetSecond() % 60;
}

int32_t UTCTimeSpan::GetResidualMinute() const
{
    return GetMinute() % 60;
}

// Hours left after whole days: 93784 s is 26 hours in total, so this gives 2 beside GetDay's 1.
int32_t UTCTimeSpan::GetResidualHour() const
{
    return GetHour() % 24;
}

UTCTimeSpan UTCTimeSpan::operator+(const UTCTimeSpan& other) const
{
    return UTCTimeSpan(m_second + other.m_second);
}

UTCTimeSpan UTCTimeSpan::operator-(const UTCTimeSpan& other) const
{
    return UTCTimeSpan(m_second - other.m_second);
}

UTCTimeSpan& UTCTimeSpan::operator+=(const UTCTimeSpan& other)
{
    m_second += other.m_second;
    return *this;
}

UTCTimeSpan& UTCTimeSpan::operator-=(const UTCTimeSpan& other)
{
    m_second -= other.m_second;
    return *this;
}

bool UTCTimeSpan::operator==(const UTCTimeSpan& other) const
{
    return m_second == other.m_second;
}

bool UTCTimeSpan::operator!=(const UTCTimeSpan& other) const
{
    return m_second != other.m_second;
}

bool UTCTimeSpan::operator<(const UTCTimeSpan& other) const
{
    return m_second < other.m_second;
}

bool UTCTimeSpan::operator>(const UTCTimeSpan& other) const
{
    return m_second > other.m_second;
}

bool UTCTimeSpan::operator<=(const UTCTimeSpan& other) const
{
    return m_second <= other.m_second;
}

bool UTCTimeSpan::operator>=(const UTCTimeSpan& other) const
{
    return m_second >= other.m_second;
}

UTCTime::UTCTime() : m_ts{}
{
}

UTCTime::UTCTime(const UTCTime& other) : m_ts(other.m_ts)
{
}

UTCTime::UTCTime(time_t t) : m_ts{}
{
    *this = t;
}

UTCTime::UTCTime(const tm& t_tm) : m_ts{}
{
    *this = t_tm;
}

UTCTime::UTCTime(const timespec& ts) : m_ts(ts)
{
}

UTCTime::UTCTime(const SYSTEMTIME& st) : m_ts{}
{
    *this = st;
}

UTCTime::UTCTime(const FILETIME& ft) : m_ts{}
{
    *this = ft;
}

UTCTime& UTCTime::operator=(const UTCTime& other)
{
    m_ts = other.m_ts;
    return *this;
}

UTCTime& UTCTime::operator=(time_t t)
{
    m_ts.tv_sec = t;
    m_ts.tv_nsec = 0;
    return *this;
}

UTCTime& UTCTime::operator=(const tm& t_tm)
{
    m_ts.tv_sec = FieldsAsUTC(t_tm);
    m_ts.tv_nsec = 0;
    return *this;
}

UTCTime& UTCTime::operator=(const timespec& ts)
{
    m_ts = ts;
    return *this;
}

// Shifts year and month to tm's bases (1900 and 0), then lets timegm do the calendar arithmetic.
// The weekday is copied but has no influence, since timegm derives it from the date.
UTCTime& UTCTime::operator=(const SYSTEMTIME& st)
{
    tm t_tm{};
    t_tm.tm_year = st.wYear - 1900;
    t_tm.tm_mon = st.wMonth - 1;
    t_tm.tm_mday = st.wDay;
    t_tm.tm_hour = st.wHour;
    t_tm.tm_min = st.wMinute;
    t_tm.tm_sec = st.wSecond;
    t_tm.tm_wday = st.wDayOfWeek;
    m_ts.tv_sec = FieldsAsUTC(t_tm);
    // Milliseconds bypass tm, which cannot hold them, and are not carried into the seconds when
    // above 999.
    m_ts.tv_nsec = static_cast<long>(st.wMilliseconds) * 1000000L;
    return *this;
}

UTCTime& UTCTime::operator=(const FILETIME& ft)
{
    uint64_t uCount = ft_to_u64(ft);
    // For a count before 1970 the unsigned subtraction wraps, and the cast to a signed time_t
    // brings back the negative value: count 0 becomes -11,644,473,600 s. The remainder below stays
    // non-negative in that case too.
    m_ts.tv_sec = static_cast<time_t>(uCount / kFileTimeUnitsPerSecond - kEpochDifferenceSeconds);
    m_ts.tv_nsec = static_cast<long>(uCount % kFileTimeUnitsPerSecond) * 100L;
    return *this;
}

// Drops the nanoseconds. With a non-negative nanosecond part this rounds toward the past, also
// before 1970.
UTCTime::operator time_t() const
{
    return m_ts.tv_sec;
}

UTCTime::operator tm() const
{
    return GmTime(m_ts.tv_sec);
}

UTCTime::operator timespec() const
{
    return m_ts;
}

UTCTime::operator SYSTEMTIME() const
{
    tm t_tm = GmTime(m_ts.tv_sec);
    SYSTEMTIME st{};
    st.wYear = static_cast<uint16_t>(t_tm.tm_year + 1900);
    st.wMonth = static_cast<uint16_t>(t_tm.tm_mon + 1);
    st.wDayOfWeek = static_cast<uint16_t>(t_tm.tm_wday);
    st.wDay = static_cast<uint16_t>(t_tm.tm_mday);
    st.wHour = static_cast<uint16_t>(t_tm.tm_hour);
    st.wMinute = static_cast<uint16_t>(t_tm.tm_min);
    st.wSecond = static_cast<uint16_t>(t_tm.tm_sec);
    // Truncates, so a trip through SYSTEMTIME loses everything below a millisecond: 1,999,999 ns
    // becomes 1 ms.
    st.wMilliseconds = static_cast<uint16_t>(m_ts.tv_nsec / 1000000);
    return st;
}

UTCTime::operator FILETIME() const
{
    // Nanoseconds are cut to whole 100-ns units. 1 s and 250 ns give 10,000,000 + 2 + the epoch
    // distance = 116444736010000002.
    int64_t iCount = static_cast<int64_t>(m_ts.tv_sec) * 10000000LL + m_ts.tv_nsec / 100 + kEpochDifferenceFileTime;
    return u64_to_ft(static_cast<uint64_t>(iCount));
}

UTCTime& UTCTime::SetTmTime(int tm_year, int tm_mon, int tm_mday, int tm_hour, int tm_min, int tm_sec,
                            int tm_milli_sec, int tm_micro_sec, int tm_nano_sec)
{
    tm t_tm{};
    t_tm.tm_year = tm_year;
    t_tm.tm_mon = tm_mon;
    t_tm.tm_mday = tm_mday;
    t_tm.tm_hour = tm_hour;
    t_tm.tm_min = tm_min;
    t_tm.tm_sec = tm_sec;
    *this = t_tm;
    // The assignment above left the nanoseconds at 0, so this sum is all they hold. It is formed
    // in int, which limits the milliseconds to about 2147; a sum of a full second or more is not
    // carried.
    m_ts.tv_nsec += tm_micro_sec * 1000 + tm_milli_sec * 1000000 + tm_nano_sec;
    return *this;
}

UTCTime& UTCTime::SetSystemTime(uint16_t wYear, uint16_t wMonth, uint16_t wDay, uint16_t wHour, uint16_t wMinute,
                                uint16_t wSecond, uint16_t wMilliseconds, uint16_t wMicroseconds,
                                uint16_t wNanoseconds)
{
    SYSTEMTIME st{};
    st.wYear = wYear;
    st.wMonth = wMonth;
    st.wDay = wDay;
    st.wHour = wHour;
    st.wMinute = wMinute;
    st.wSecond = wSecond;
    st.wMilliseconds = wMilliseconds;
    *this = st;
    // Added to the nanoseconds that the assignment already made from wMilliseconds: 5 ms, 6 us and
    // 7 ns give 5,006,007.
    m_ts.tv_nsec += static_cast<long>(wMicroseconds) * 1000L + wNanoseconds;
    return *this;
}

UTCTime& UTCTime::operator+=(const UTCTimeSpan& span)
{
    m_ts.tv_sec += span.GetSecond();
    return *this;
}

UTCTime& UTCTime::operator-=(const UTCTimeSpan& span)
{
    // Subtracting directly avoids negating the span, which the lowest int32_t value would not
    // survive.
    m_ts.tv_sec -= span.GetSecond();
    return *this;
}

UTCTime UTCTime::operator+(const UTCTimeSpan& span) const
{
    UTCTime result(*this);
    result += span;
    return result;
}

UTCTime UTCTime::operator-(const UTCTimeSpan& span) const
{
    UTCTime result(*this);
    result -= span;
    return result;
}

// Compares the stored parts, not the instant they add up to: 1 s with 1,000,000,000 ns is unequal
// to 2 s with 0 ns. The ordering operators have the same rule, so compare values whose nanoseconds
// are below one second.
bool UTCTime::operator==(const UTCTime& other) const
{
    return m_ts.tv_sec == other.m_ts.tv_sec && m_ts.tv_nsec == other.m_ts.tv_nsec;
}

bool UTCTime::operator!=(const UTCTime& other) const
{
    return !(*this == other);
}

// Seconds decide and nanoseconds break ties; the other three orderings are built from this one, so
// they stay consistent with it.
bool UTCTime::operator<(const UTCTime& other) const
{
    if (m_ts.tv_sec != other.m_ts.tv_sec) {
        return m_ts.tv_sec < other.m_ts.tv_sec;
    }
    return m_ts.tv_nsec < other.m_ts.tv_nsec;
}

bool UTCTime::operator>(const UTCTime& other) const
{
    return other < *this;
}

bool UTCTime::operator<=(const UTCTime& other) const
{
    return !(other < *this);
}

bool UTCTime::operator>=(const UTCTime& other) const
{
    return !(*this < other);
}

UTCTime UTCTime::GetCurrentTime()
{
    return UTCTime(GetCurrentTimeSpec());
}

time_t UTCTime::GetCurrentTimeT()
{
    return time(nullptr);
}

tm UTCTime::GetCurrentTM()
{
    return GmTime(time(nullptr));
}

timespec UTCTime::GetCurrentTimeSpec()
{
    return ReadClock(CLOCK_REALTIME);
}

// Its origin is unspecified, so a reading serves for measuring intervals and makes no sense as a
// calendar date.
timespec UTCTime::GetCurrentTimeCount()
{
    return ReadClock(CLOCK_MONOTONIC);
}

SYSTEMTIME UTCTime::GetCurrentSystemTime()
{
    return GetCurrentTime();
}

FILETIME UTCTime::GetCurrentFileTime()
{
    return GetCurrentTime();
}

time_t UTCTime::GetLocalTimeBias()
{
    tm t_tm{};
    t_tm.tm_year = 70;
    // Uses 2 January so that mktime's result stays positive in zones east of UTC, clear of its -1
    // error value; the day is then taken off again. In a zone one hour east, 82800 - 86400 gives
    // -3600.
    t_tm.tm_mday = 2;
    return mktime(&t_tm) - 86400;
}

ULARGE_INTEGER ft_to_uli(const FILETIME& ft)
{
    ULARGE_INTEGER uli{};
    uli.LowPart = ft.dwLowDateTime;
    uli.HighPart = ft.dwHighDateTime;
    return uli;
}

uint64_t ft_to_u64(const FILETIME& ft)
{
    // The high half is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

FILETIME uli_to_ft(const ULARGE_INTEGER& uli)
{
    FILETIME ft{};
    ft.dwLowDateTime = uli.LowPart;
    ft.dwHighDateTime = uli.HighPart;
    return ft;
}

uint64_t uli_to_u64(const ULARGE_INTEGER& uli)
{
    // Reads both halves as one number through the union. LowPart lies first in memory, so this
    // agrees with ft_to_u64 on little-endian machines.
    return uli.QuadPart;
}

FILETIME u64_to_ft(uint64_t u64)
{
    FILETIME ft{};
    ft.dwLowDateTime = static_cast<uint32_t>(u64);
    ft.dwHighDateTime = static_cast<uint32_t>(u64 >> 32);
    return ft;
}

ULARGE_INTEGER u64_to_uli(uint64_t u64)
{
    ULARGE_INTEGER uli{};
    uli.QuadPart = u64;
    return uli;
}

tm LocalTimeToUTCTime(const tm& t_tm)
{
    // Whether daylight saving applies is left to the zone rules, not to the caller's flag.
    tm copy = t_tm;
    copy.tm_isdst = -1;
    // mktime reads the fields in the system's zone and may rewrite them, so it gets the copy.
    return GmTime(mktime(&copy));
}

tm UTCTimeToLocalTime(const tm& t_tm)
{
    time_t t = UTCTime(t_tm);
    tm result{};
    localtime_r(&t, &result);
    return result;
}

// Reads the local fields as if they were UTC to get a number, then takes the offsets off: 12:00
// with tz_sec 3600 and dst_sec 3600 becomes 10:00. The system's zone plays no part.
tm LocalTimeToUTCTime(const tm& t_tm, int tz_sec, int dst_sec)
{
    time_t t = UTCTime(t_tm);
    return GmTime(t - tz_sec - dst_sec);
}

tm UTCTimeToLocalTime(const tm& t_tm, int tz_sec, int dst_sec)
{
    time_t t = UTCTime(t_tm);
    return GmTime(t + tz_sec + dst_sec);
}

SYSTEMTIME LocalTimeToUTCTime(const SYSTEMTIME& st)
{
    // The lambda picks the tm overload, because an overloaded name alone would not let the
    // template deduce its type.
    return ConvertSystemTime(st, [](const tm& t_tm) { return LocalTimeToUTCTime(t_tm); });
}

SYSTEMTIME UTCTimeToLocalTime(const SYSTEMTIME& st)
{
    return ConvertSystemTime(st, [](const tm& t_tm) { return UTCTimeToLocalTime(t_tm); });
}

SYSTEMTIME LocalTimeToUTCTime(const SYSTEMTIME& st, int tz_sec, int dst_sec)
{
    return ConvertSystemTime(st, [=](const tm& t_tm) { return LocalTimeToUTCTime(t_tm, tz_sec, dst_sec); });
}

SYSTEMTIME UTCTimeToLocalTime(const SYSTEMTIME& st, int tz_sec, int dst_sec)
{
    return ConvertSystemTime(st, [=](const tm& t_tm) { return UTCTimeToLocalTime(t_tm, tz_sec, dst_sec); });
}

}  // namespace SysUtils
