// The Lenel model's distribution of event lines to its channels.
#include "MetadataModel3rdParty/MetadataModelACLenel/MetadataModelACLenel.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "MetadataModelBase/ValueText.h"
#include "utility/sysutils/common/critical_section.h"

namespace {

// Both keys end in "ID", so every occurrence of either pattern is known by the "ID":" in it:
// visiting the line's capital I's in order finds the first occurrences with far fewer stops than
// visiting its colons, of which every pair has one.
template <std::size_t uiKeySize>
constexpr bool EndsInID(const char (&sKey)[uiKeySize])
{
    return uiKeySize >= 3 && sKey[uiKeySize - 3] == 'I' && sKey[uiKeySize - 2] == 'D';
}
static_assert(EndsInID(Lenel::kPanelKey) && EndsInID(Lenel::kDeviceKey), "the key walk anchors on a final ID");

// Whether the I at pAnchor starts the 'ID":"' that ends a pattern. Each comparison stops at the
// first byte that differs, so no read passes the text's zero terminator.
bool IsPatternEnd(const char* pAnchor)
{
    return pAnchor[1] == 'D' && pAnchor[2] == '"' && pAnchor[3] == ':' && pAnchor[4] == '"';
}

// Whether the key before the pattern end at uiAnchor is sKey, with its opening quote; every byte
// read lies before the anchor.
template <std::size_t uiKeySize>
bool IsKeyBefore(const char* szText, std::size_t uiAnchor, const char (&sKey)[uiKeySize])
{
    const std::size_t uiStemLen = uiKeySize - 3;  // the key without its final "ID"
    return uiAnchor > uiStemLen && szText[uiAnchor - uiStemLen - 1] == '"' &&
           std::memcmp(szText + uiAnchor - uiStemLen, sKey, uiStemLen) == 0;
}

// The panel and device identifiers of a line as the walk reads them, and whether each one's
// value was read at all (its pattern found and its closing quote there).
struct T_LINE_IDENTIFIERS {
    int iPanelID = 0;
    int iDeviceID = 0;
    bool bPanelFound = false;
    bool bDeviceFound = false;
    bool bPanelRead = false;
    bool bDeviceRead = false;
};

// Reads the value that starts at pValue the way atoi reads it; 0 when it has no closing quote.
// Answers false when the text has no quote left, and so no further pattern. A short decimal value (up to nine digits,
// the closing quote right after them) is read in one pass; anything else takes the general reading.
bool ReadValue(const char* pValue, int& iValue, bool& bRead)
{
    int iShort = 0;
    for (std::size_t i = 0; i < 9; ++i) {
        const unsigned int uiDigit = static_cast<unsigned char>(pValue[i]) - static_cast<unsigned int>('0');
        if (uiDigit > 9) {
            if (i > 0 && pValue[i] == '"') {
                iValue = iShort;
                bRead = true;
                return true;
            }
            break;
        }
        iShort = iShort * 10 + static_cast<int>(uiDigit);
    }
    const char* pQuote = std::strchr(pValue, '"');
    bRead = pQuote != nullptr;
    iValue = bRead ? ReadLeadingInt32(pValue) : 0;
    return bRead;
}

// The values of the panel and device keys, each as a search from the text's start for its
// pattern would find it (FetchValueByKey for each key), in one walk up to the first zero byte
// that reads each value where it finds it and stops once both are read. The walk goes on inside
// a value: the other key's pattern may begin at the value's opening quote.
void FetchValuesByKeys(const char* szText, T_LINE_IDENTIFIERS& ids)
{
    const std::size_t uiValueOffset = 5;  // from the anchor, past 'ID":"'
    const char* pFrom = szText;
    while (!(ids.bPanelFound && ids.bDeviceFound)) {
        const char* pAnchor = std::strchr(pFrom, 'I');
        if (pAnchor == nullptr) {
            return;
        }
        pFrom = pAnchor + 1;
        if (!IsPatternEnd(pAnchor)) {
            continue;
        }
        const std::size_t uiAnchor = static_cast<std::size_t>(pAnchor - szText);
        bool bQuoteLeft = true;
        if (!ids.bPanelFound && IsKeyBefore(szText, uiAnchor, Lenel::kPanelKey)) {
            ids.bPanelFound = true;
            bQuoteLeft = ReadValue(pAnchor + uiValueOffset, ids.iPanelID, ids.bPanelRead);
        } else if (!ids.bDeviceFound && IsKeyBefore(szText, uiAnchor, Lenel::kDeviceKey)) {
            ids.bDeviceFound = true;
            bQuoteLeft = ReadValue(pAnchor + uiValueOffset, ids.iDeviceID, ids.bDeviceRead);
        }
        if (!bQuoteLeft) {
            return;
        }
    }
}

}  // namespace

// Matches against the receiving thread's own table of the channels, then makes all the line's
// calls in one section of the callback lock, in channel order: the run of received lines' own
// section when the receiver holds one, else one for the line. The keys are sought only up to
// the text's first zero byte; the host receives the whole text and length.
void CMetadataModelACLenel::DistributeMetadata(const char* sMetadata, int iMetadataLen)
{
    if (sMetadata == nullptr) {
        return;
    }
    T_LINE_IDENTIFIERS ids;
    FetchValuesByKeys(sMetadata, ids);
    RefreshMatchTable();
    const unsigned int uiFirst = m_MatchTable.First(ids.iPanelID, ids.iDeviceID);
    if (uiFirst == CChannelMatchTable::kNone) {
        // Off the matched path: what is learnt here is only worth the work for unmatched lines.
        const std::string strSaid =
            m_UnmatchedLog.Note(sMetadata, ids.iPanelID, ids.iDeviceID, ids.bPanelRead, ids.bDeviceRead);
        if (!strSaid.empty()) {
            std::fprintf(stderr, "%s\n", strSaid.c_str());
        }
        return;
    }
    if (AreCallbacksHeldForLines()) {
        CallMatchedChannels(uiFirst, sMetadata, iMetadataLen);
        return;
    }
    SysUtils::CriticalSectionLock lock(&m_csCallback);
    CallMatchedChannels(uiFirst, sMetadata, iMetadataLen);
}

// The table's bounded Next keeps the walk safe even if a call reaches back in here.
void CMetadataModelACLenel::CallMatchedChannels(unsigned int uiFirst, const char* sMetadata, int iMetadataLen)
{
    for (unsigned int i = uiFirst; i != CChannelMatchTable::kNone; i = m_MatchTable.Next(i)) {
        CallMetadataCallback(m_MatchTable.ChannelID(i), sMetadata, iMetadataLen);
    }
}

// Every change of the channels raises the revision under m_csSetting before the change's call
// returns, and the acquire load here comes after the line was received: a change made before
// the line arrived is seen, and the table is rebuilt under the lock, wholly before or after any
// later change. The revision stored is the one read under the lock, so it names this table.
void CMetadataModelACLenel::RefreshMatchTable()
{
    if (m_uiChannelRevision.load(std::memory_order_acquire) == m_uiMatchTableRevision) {
        return;
    }
    SysUtils::CriticalSectionLock lock(&m_csSetting);
    std::vector<CChannelMatchTable::T_CHANNEL_IDS> vChannels;
    for (const CMetadataChannel& channel : m_vChannels) {
        CChannelMatchTable::T_CHANNEL_IDS ids;
        ids.ullChID = channel.GetChannelDeviceID();
        if (ReadChannelIdentifiers(channel, ids.iPanelID, ids.iDeviceID)) {
            vChannels.push_back(ids);
        }
    }
    m_MatchTable.Assign(vChannels);
    m_uiMatchTableRevision = m_uiChannelRevision.load(std::memory_order_relaxed);
}

// The panel and device entries must stand where the channel page puts them; a list in any other
// shape matches nothing.
bool CMetadataModelACLenel::ReadChannelIdentifiers(const CMetadataChannel& channel, int& iPanelID, int& iDeviceID)
{
    const std::vector<T_METADATA_CONFIG>& vConfig = channel.ChannelConfigList();
    const unsigned int uiPanel = Lenel::ChannelEntry(Lenel::eChannelPanel);
    const unsigned int uiDevice = Lenel::ChannelEntry(Lenel::eChannelDevice);
    if (vConfig.size() <= uiDevice || vConfig[uiPanel].strPropertyID != Lenel::SettingID(Lenel::eChannelPanel) ||
        vConfig[uiDevice].strPropertyID != Lenel::SettingID(Lenel::eChannelDevice)) {
        iPanelID = 0;
        iDeviceID = 0;
        return false;
    }
    iPanelID = ReadLeadingInt32(vConfig[uiPanel].strValue);
    iDeviceID = ReadLeadingInt32(vConfig[uiDevice].strValue);
    return true;
}
