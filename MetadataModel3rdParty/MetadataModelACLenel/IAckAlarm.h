// Internal: IAckAlarm, the bell of an acknowledged stream's confirmation delay: the confirmer
// sets a time, and the line loop learns that it has passed from one load of a flag rather than
// from a clock read after every line. CAckAlarmThread rings it from a thread of its own.
#ifndef METADATA_MODEL_ACLENEL_I_ACK_ALARM_H
#define METADATA_MODEL_ACLENEL_I_ACK_ALARM_H

#include <atomic>
#include <cstdint>

class IAckAlarm {
public:
    // The alarm's clock: monotonic milliseconds.
    virtual int64_t NowMS() const = 0;
    // The flag rises once NowMS() reaches llAtMS; replaces the time set before and lowers the
    // flag.
    virtual void Set(int64_t llAtMS) = 0;
    // No time is set; the flag is lowered.
    virtual void Clear() = 0;
    // The flag, read by the setter's thread with a relaxed load.
    virtual const std::atomic<bool>& Rung() const = 0;

protected:
    ~IAckAlarm() = default;
};

#endif
