/*
 * Converts kernel clock readings to whole milliseconds through one shared helper, beside a sleep
 * and an epoch shift; nothing here keeps state.
 */
#include "utility/sysutils/common/system.h"

#include <ctime>
#include <unistd.h>

namespace SysUtils {

namespace {

// Truncates: 1.999999999 s reads as 1999 ms.
int64_t ReadClockMS(clockid_t clock)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    // Widened before multiplying, so a 32-bit time_t cannot overflow.
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

int64_t GetTimeMS()
{
    return ReadClockMS(CLOCK_REALTIME);
}

int64_t GetTimeCountMS()
{
    return ReadClockMS(CLOCK_MONOTONIC);
}

int64_t GetCoarseTimeCountMS()
{
    return ReadClockMS(CLOCK_MONOTONIC_COARSE);
}

void SleepMS(uint32_t ms)
{
    uint32_t uMicroseconds = ms * 1000U;
    usleep(uMicroseconds);
}

uint64_t AddEPOCHTimeMS(uint64_t ms)
{
    return ms + EPOCH_DIFFERENCE_MS;
}

uint64_t DeleteEPOCHTimeMS(uint64_t ms)
{
    // 11644473601000 gives 1000; an input below the shift wraps to a huge value.
    return ms - EPOCH_DIFFERENCE_MS;
}

}  // namespace SysUtils
