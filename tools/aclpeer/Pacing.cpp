/*
 * Keeps two deadlines on the steady clock, one for the next event line and one for the keep-alive,
 * which only Wrote puts off; an interval of zero turns either off.
 */
#include "aclpeer/Pacing.h"

#include "wire/LenelWire.h"

#include <algorithm>

namespace {

CPacing::Clock::duration Seconds(double dSeconds)
{
    return std::chrono::duration_cast<CPacing::Clock::duration>(std::chrono::duration<double>(dSeconds));
}

}  // namespace

const std::string CPacing::kKeepAlive = std::string(LenelWire::kKeepAlive) + "\n";
const int CPacing::kIdleSliceMS;

CPacing::CPacing(double dRate, double dKeepAlive)
    : m_tInterval(dRate > 0 ? Seconds(1.0 / dRate) : Clock::duration::zero()),
      m_tKeepAlive(dKeepAlive > 0 ? Seconds(dKeepAlive) : Clock::duration::zero()),
      m_tNextLine(Clock::now()),
      m_tLastWrite(Clock::now())
{
}

void CPacing::LineTaken()
{
    // At 10 lines a second, a 5 s stall leaves the deadline 1 s back, so about ten lines follow
    // without a pause.
    m_tNextLine = std::max(m_tNextLine + m_tInterval, Clock::now() - std::chrono::seconds(1));
}

bool CPacing::IsKeepAliveDue() const
{
    return m_tKeepAlive > Clock::duration::zero() && Clock::now() - m_tLastWrite >= m_tKeepAlive;
}

int CPacing::IdleMS(int iLongestMS) const
{
    if (m_tKeepAlive == Clock::duration::zero()) {
        return iLongestMS;
    }
    const auto tLeft =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_tLastWrite + m_tKeepAlive - Clock::now());
    // The cast drops fractions, so 1 ms is added: with 0.4 ms left the wait is 1, not 0.
    return static_cast<int>(std::max<long long>(0, std::min<long long>(iLongestMS, tLeft.count() + 1)));
}
