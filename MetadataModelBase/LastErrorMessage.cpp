/*
 * Keeps the reasons for refused settings and failed connects apart, picks the one that answers,
 * and shortens a text to a byte limit. NoteSettings and NoteConnect update the flags that Text
 * reads. Fit is independent of that state: it splits a joined text, keeps whole entries from the
 * front, and cuts inside the first entry only when not even that one fits.
 */
#include "MetadataModelBase/LastErrorMessage.h"

#include <vector>

namespace {

const char kSeparator[] = "; ";
// sizeof counts the terminating zero as well, so this is 3 - 1 = 2 bytes.
const std::size_t kSeparatorBytes = sizeof kSeparator - 1;
const char kCut[] = "...";

// Two separators give three entries, and an empty text gives one empty entry. The result is
// therefore never empty, which Fit relies on when it takes front().
std::vector<std::string> SplitEntries(const std::string& strText)
{
    std::vector<std::string> vEntries;
    std::size_t uiStart = 0;
    for (;;) {
        const std::size_t uiAt = strText.find(kSeparator, uiStart);
        vEntries.push_back(strText.substr(uiStart, uiAt == std::string::npos ? std::string::npos : uiAt - uiStart));
        if (uiAt == std::string::npos) {
            return vEntries;
        }
        uiStart = uiAt + kSeparatorBytes;
    }
}

std::string MoreMark(std::size_t uiMore)
{
    return uiMore == 0 ? std::string() : " (+" + std::to_string(uiMore) + " more)";
}

// The start of strEntry that fits uiBytes with the cut mark, ending before a blank where it has one.
std::string CutAfterWord(const std::string& strEntry, std::size_t uiBytes)
{
    const std::size_t uiRoom = uiBytes > sizeof kCut - 1 ? uiBytes - (sizeof kCut - 1) : 0;
    std::string strCut = strEntry.substr(0, uiRoom);
    // Looks at the first byte left out. "host name refused" with 12 bytes has room for 9, a blank
    // follows, and "host name..." results. With 11 bytes the room ends inside "name", so the cut
    // moves back to the blank at 4 and gives "host...".
    const bool bMidWord = strEntry[uiRoom] != ' ';
    const std::size_t uiBlank = strCut.find_last_of(' ');
    if (bMidWord && uiBlank != std::string::npos && uiBlank > 0) {
        strCut.erase(uiBlank);
    }
    return strCut + kCut;
}

}  // namespace

void CLastErrorMessage::NoteSettings(bool bRefused, const std::string& strReasons)
{
    m_bSettings = bRefused;
    m_strSettings = bRefused ? strReasons : std::string();
    if (bRefused) {
        m_bConnectLast = false;
    }
}

void CLastErrorMessage::NoteConnect(bool bConnected, const std::string& strReasons, bool bByHost)
{
    m_bConnect = !bConnected;
    m_strConnect = bConnected ? std::string() : strReasons;
    // A failed reconnection leaves m_bConnectLast as it was, so it neither overtakes a settings
    // refusal nor gives up a place the host's own failed Connect already took.
    if (!bConnected && bByHost) {
        m_bConnectLast = true;
    }
}

std::string CLastErrorMessage::Text() const
{
    // m_bConnectLast is not cleared when a connect succeeds, so it counts only together with
    // m_bConnect.
    if (m_bSettings && !(m_bConnect && m_bConnectLast)) {
        return m_strSettings;
    }
    return m_bConnect ? m_strConnect : std::string();
}

std::string CLastErrorMessage::Fit(const std::string& strText, std::size_t uiBytes)
{
    if (strText.size() <= uiBytes) {
        return strText;
    }
    const std::vector<std::string> vEntries = SplitEntries(strText);
    // Whole entries while the rest's mark still fits behind them.
    std::string strFitted;
    std::size_t uiTaken = 0;
    while (uiTaken < vEntries.size()) {
        const std::string strNext =
            (uiTaken == 0 ? std::string() : strFitted + kSeparator) + vEntries[uiTaken];
        // The mark is sized for the entries that would remain. "aaaa; bbbbbbbb; cccc" in 16 bytes
        // takes "aaaa" (4 + 10 for the mark), then stops at 14 + 10, giving "aaaa (+2 more)". The
        // whole text is known to be too long, so the loop ends here before it takes the last
        // entry.
        if (strNext.size() + MoreMark(vEntries.size() - uiTaken - 1).size() > uiBytes) {
            break;
        }
        strFitted = strNext;
        ++uiTaken;
    }
    if (uiTaken == 0) {
        const std::string strMore = MoreMark(vEntries.size() - 1);
        return CutAfterWord(vEntries.front(), uiBytes - strMore.size()) + strMore;
    }
    return strFitted + MoreMark(vEntries.size() - uiTaken);
}
