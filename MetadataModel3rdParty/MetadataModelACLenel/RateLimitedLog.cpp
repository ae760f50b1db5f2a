/*
 * Passes lines on to a callback and counts repeats, keyed by the full text of the line. Note and
 * SayDue both run Sweep, which alone ends a kind's minute.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/RateLimitedLog.h"

#include <utility>

const int64_t CRateLimitedLog::kWindowMS;
const std::size_t CRateLimitedLog::kMaxKinds;

CRateLimitedLog::CRateLimitedLog(FnClockMS fnNowMS, FnSay fnSay)
    : m_fnNowMS(std::move(fnNowMS)), m_fnSay(std::move(fnSay)), m_mapKinds(), m_ulOverflowUnsaid(0)
{
}

void CRateLimitedLog::Note(const std::string& strLine)
{
    const int64_t llNowMS = m_fnNowMS();
    // Sweeping first settles expired kinds. Said at 0 s and repeated at 10 s and 20 s, a line
    // noted again at 61 s makes Sweep say "2 more"; this call is then the new minute's first
    // repeat.
    Sweep(llNowMS);
    auto it = m_mapKinds.find(strLine);
    if (it != m_mapKinds.end()) {
        ++it->second.ulUnsaid;
        return;
    }
    if (m_mapKinds.size() >= kMaxKinds) {
        ++m_ulOverflowUnsaid;
        return;
    }
    m_mapKinds.emplace(strLine, T_KIND{llNowMS, 0});
    m_fnSay(strLine);
}

void CRateLimitedLog::SayDue()
{
    // With no kinds tracked, no overflow count is pending either, as the Sweep that emptied the
    // map said it.
    if (!m_mapKinds.empty()) {
        Sweep(m_fnNowMS());
    }
}

void CRateLimitedLog::Sweep(int64_t llNowMS)
{
    for (auto it = m_mapKinds.begin(); it != m_mapKinds.end();) {
        T_KIND& kind = it->second;
        if (llNowMS - kind.llSaidMS < kWindowMS) {
            ++it;
            continue;
        }
        if (kind.ulUnsaid == 0) {
            it = m_mapKinds.erase(it);
            continue;
        }
        m_fnSay(it->first + " (" + std::to_string(kind.ulUnsaid) + " more in the last minute, left unsaid)");
        kind = T_KIND{llNowMS, 0};
        ++it;
    }
    // Comes after the loop, whose erasures may have just made room.
    if (m_ulOverflowUnsaid > 0 && m_mapKinds.size() < kMaxKinds) {
        m_fnSay(std::to_string(m_ulOverflowUnsaid) + " more line(s) of further kinds, left unsaid");
        m_ulOverflowUnsaid = 0;
    }
}
