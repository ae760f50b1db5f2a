// Internal: millisecond clocks, millisecond sleep and the 1601/1970 epoch shift.
#ifndef UTILITY_SYSUTILS_COMMON_SYSTEM_H
#define UTILITY_SYSUTILS_COMMON_SYSTEM_H

#include <cstdint>

namespace SysUtils {

// Milliseconds from 1601-01-01 to 1970-01-01 (134,774 days).
constexpr uint64_t EPOCH_DIFFERENCE_MS = 11644473600000ULL;

// Wall-clock milliseconds since 1970-01-01 00:00:00 UTC.
int64_t GetTimeMS();
// Monotonic milliseconds; only differences between two readings mean anything.
int64_t GetTimeCountMS();
// The same clock read at the kernel tick's resolution (a few milliseconds), for a caller that
// reads it once per line: a quarter of the cost of a full reading.
int64_t GetCoarseTimeCountMS();
// Sleeps about ms milliseconds; ms * 1000 wraps in 32 bits, so keep single sleeps below 4,294,967 ms.
void SleepMS(uint32_t ms);
// Milliseconds since 1970 to milliseconds since 1601, and back; both modulo 2^64.
uint64_t AddEPOCHTimeMS(uint64_t ms);
uint64_t DeleteEPOCHTimeMS(uint64_t ms);

}  // namespace SysUtils

#endif
