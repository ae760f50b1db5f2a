#include "MetadataModel3rdParty/MetadataModelACLenel/Timestamp.h"

Timestamp::Timestamp() : m_tStart(0)
{
    reset();
}

void Timestamp::reset()
{
    m_tStart = Now();
}

double Timestamp::elapse() const
{
    return static_cast<double>(Now() - m_tStart);
}

// The coarse clock: the stopwatch is reset for every run of lines, and whole seconds need no finer
// reading than the last tick, which costs about half as much.
time_t Timestamp::Now()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return now.tv_sec;
}
