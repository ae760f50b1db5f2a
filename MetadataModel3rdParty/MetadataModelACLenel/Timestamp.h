// Internal: Timestamp, the receiver's inactivity stopwatch in whole seconds.
#ifndef METADATA_MODEL_ACLENEL_TIMESTAMP_H
#define METADATA_MODEL_ACLENEL_TIMESTAMP_H

#include <ctime>

// Counts whole seconds of the monotonic clock, so a step of the calendar clock neither ends a
// connection early nor keeps a silent peer connected. Used by one thread only.
class Timestamp {
public:
    Timestamp();
    void reset();
    double elapse() const;  // seconds since the last reset

private:
    static time_t Now();

    time_t m_tStart;
};

#endif
