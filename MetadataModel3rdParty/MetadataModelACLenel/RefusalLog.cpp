/*
 * Thins out refusal lines: it decides which are said now and which are only counted. Note and
 * TakeDue return the lines for the caller to write, and both rely on Sweep to close windows that
 * are over and turn their counts into lines. They share the map of kinds and one overflow counter.
 * No timer runs here, so a count comes out only at the next call of either.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/RefusalLog.h"

#include <utility>

const CRefusalLog::T_WORDING CRefusalLog::kRefusedSenders = {
    "refused sender", "refused ", " more connection(s) of further senders, left unsaid"};

CRefusalLog::CRefusalLog(FnClockMS fnNowMS, const T_WORDING& wording)
    : m_fnNowMS(std::move(fnNowMS)), m_Wording(wording), m_mapKinds(), m_ulOverflowUnsaid(0)
{
}

std::string CRefusalLog::Line(const std::string& strAddress, const std::string& strReason) const
{
    return std::string(m_Wording.sLead) + " " + strAddress + ": " + strReason;
}

std::vector<std::string> CRefusalLog::Note(const std::string& strAddress, const std::string& strReason)
{
    const int64_t llNowMS = m_fnNowMS();
    std::vector<std::string> vLines;
    // The sweep comes before the lookup: a kind whose window is over must be gone by then, or this
    // refusal would be counted instead of said.
    Sweep(llNowMS, vLines);
    const Key key(strAddress, strReason);
    auto it = m_mapKinds.find(key);
    if (it != m_mapKinds.end()) {
        // llSaidMS stays as it is, so the window runs from the line said: refusals at 0, 20 and 50
        // s give one line at 0 s and "2 more" at the first sweep from 60 s on.
        ++it->second.ulUnsaid;
        return vLines;
    }
    if (m_mapKinds.size() >= kMaxKinds) {
        ++m_ulOverflowUnsaid;
        return vLines;
    }
    m_mapKinds.emplace(key, T_KIND{llNowMS, 0});
    vLines.push_back(Line(strAddress, strReason));
    return vLines;
}

std::vector<std::string> CRefusalLog::TakeDue()
{
    std::vector<std::string> vLines;
    // An empty map leaves no overflow count behind: that count grows only while the map is full,
    // and the sweep that frees room also says it.
    if (!m_mapKinds.empty()) {
        Sweep(m_fnNowMS(), vLines);
    }
    return vLines;
}

// A kind whose minute is over is forgotten, so its next refusal is said at once.
void CRefusalLog::Sweep(int64_t llNowMS, std::vector<std::string>& vLines)
{
    for (auto it = m_mapKinds.begin(); it != m_mapKinds.end();) {
        if (llNowMS - it->second.llSaidMS < kWindowMS) {
            ++it;
            continue;
        }
        if (it->second.ulUnsaid > 0) {
            vLines.push_back(Line(it->first.first, it->first.second) + " (" +
                             std::to_string(it->second.ulUnsaid) + " more in the last minute, left unsaid)");
        }
        it = m_mapKinds.erase(it);
    }
    // Tested after the loop, so room freed by this very sweep counts.
    if (m_ulOverflowUnsaid > 0 && m_mapKinds.size() < kMaxKinds) {
        vLines.push_back(m_Wording.sOverflowLead + std::to_string(m_ulOverflowUnsaid) + m_Wording.sOverflowTail);
        m_ulOverflowUnsaid = 0;
    }
}
