#include "MetadataModel3rdParty/MetadataModelACLenel/UnmatchedLineLog.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"

namespace {

// Enough of what follows a key to show a blank, a bare number or a missing quote.
const std::size_t kShownBytes = 12;

// What follows the first quoted occurrence of szKey in the line, with bytes that a terminal
// would act on shown as \xNN; or that the line has no such key.
std::string KeyHint(const char* szLine, const char* szKey)
{
    const std::string strQuotedKey = std::string("\"") + szKey + "\"";
    const char* pKey = std::strstr(szLine, strQuotedKey.c_str());
    if (pKey == nullptr) {
        return std::string("; it has no \"") + szKey + "\" key";
    }
    const char* pAfter = pKey + strQuotedKey.size();
    std::string strShown;
    for (std::size_t i = 0; i < kShownBytes && pAfter[i] != '\0'; ++i) {
        const unsigned char uc = static_cast<unsigned char>(pAfter[i]);
        if (uc < 0x20 || uc >= 0x7f) {
            char sHex[8];
            std::snprintf(sHex, sizeof sHex, "\\x%02X", uc);
            strShown += sHex;
        } else {
            strShown += static_cast<char>(uc);
        }
    }
    const char* szEnd = std::strlen(pAfter) > kShownBytes ? "..." : " (the line ends)";
    return std::string("; \"") + szKey + "\" is followed by [" + strShown + "]" + szEnd +
           ", where only :\"value\" is read";
}

}  // namespace

CUnmatchedLineLog::CUnmatchedLineLog(FnClockMS fnNowMS) : m_fnNowMS(std::move(fnNowMS)), m_aReasons()
{
}

std::string CUnmatchedLineLog::Note(const char* szLine, int iPanelID, int iDeviceID, bool bPanelRead,
                                    bool bDeviceRead)
{
    T_REASON& reason = m_aReasons[(bPanelRead ? 0 : 1) + (bDeviceRead ? 0 : 2)];
    ++reason.ulUnsaid;
    reason.iPanelID = iPanelID;
    reason.iDeviceID = iDeviceID;
    const int64_t llNowMS = m_fnNowMS();
    if (reason.bSaid && llNowMS - reason.llSaidMS < kWindowMS) {
        return std::string();
    }
    std::string strLine = Say(reason, llNowMS);
    if (!bPanelRead) {
        strLine += KeyHint(szLine, Lenel::kPanelKey);
    }
    if (!bDeviceRead) {
        strLine += KeyHint(szLine, Lenel::kDeviceKey);
    }
    return strLine;
}

std::string CUnmatchedLineLog::Flush()
{
    const int64_t llNowMS = m_fnNowMS();
    std::string strLines;
    for (T_REASON& reason : m_aReasons) {
        if (reason.ulUnsaid > 0) {
            strLines += Say(reason, llNowMS) + "\n";
        }
    }
    return strLines;
}

// The count of the reason's lines since it was last said, and the last one's identifiers.
std::string CUnmatchedLineLog::Say(T_REASON& reason, int64_t llNowMS)
{
    std::string strLine = "[MetadataModelACLenel] " + std::to_string(reason.ulUnsaid) +
                          (reason.ulUnsaid == 1 ? " line" : " lines") + " matched no channel";
    if (reason.bSaid) {
        strLine += " in the last " + std::to_string((llNowMS - reason.llSaidMS) / 1000) + " s";
    }
    strLine += "; the last read as panel " + std::to_string(reason.iPanelID) + ", device " +
               std::to_string(reason.iDeviceID);
    reason.bSaid = true;
    reason.llSaidMS = llNowMS;
    reason.ulUnsaid = 0;
    return strLine;
}
