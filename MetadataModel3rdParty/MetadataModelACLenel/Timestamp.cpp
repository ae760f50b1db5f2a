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

time_t Timestamp::Now()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec;
}
