// Internal: aclpeer's clock for what it writes: the pace of event lines (--rate) and the silence
// after which a keep-alive goes out (--keepalive). Both senders keep time with it.
#ifndef TOOLS_ACLPEER_PACING_H
#define TOOLS_ACLPEER_PACING_H

#include <chrono>
#include <string>

class CPacing {
public:
    using Clock = std::chrono::steady_clock;

    // The keep-alive line, with its line feed.
    static const std::string kKeepAlive;
    // Waits on the socket last this long at most, so a stop or the host's close is seen at once.
    static const int kIdleSliceMS = 50;

    // dRate: lines per second, 0 for no pause; dKeepAlive: seconds of silence, 0 for never.
    CPacing(double dRate, double dKeepAlive);

    bool IsPaced() const { return m_tInterval > Clock::duration::zero(); }
    Clock::time_point NextLine() const { return m_tNextLine; }
    bool IsLineDue() const { return Clock::now() >= m_tNextLine; }
    // A line went: the next one is due an interval later. After a long stall (a reconnect) the
    // pace starts afresh instead of catching up in a burst.
    void LineTaken();
    // Something was written: the silence starts again.
    void Wrote() { m_tLastWrite = Clock::now(); }
    bool IsKeepAliveDue() const;
    // How long an idle sender may wait, at most iLongestMS: until the keep-alive is due.
    int IdleMS(int iLongestMS) const;

private:
    Clock::duration m_tInterval;
    Clock::duration m_tKeepAlive;  // zero: never
    Clock::time_point m_tNextLine;
    Clock::time_point m_tLastWrite;
};

#endif
