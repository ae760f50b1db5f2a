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

// The number a value holds, read the way atoi reads it; 0 when there is no value or it has no
// closing quote. Short decimal values (up to nine digits, the closing quote right after them)
// are read here; anything else takes the general reading.
int ReadValueNumber(const char* pValue)
{
    if (pValue == nullptr) {
        return 0;
    }
    int iValue = 0;
    for (std::size_t i = 0; i < 9; ++i) {
        const unsigned int uiDigit = static_cast<unsigned char>(pValue[i]) - static_cast<unsigned int>('0');
        if (uiDigit > 9) {
            if (i > 0 && pValue[i] == '"') {
                return iValue;
            }
            break;
        }
        iValue = iValue * 10 + static_cast<int>(uiDigit);
    }
    return std::strchr(pValue, '"') == nullptr ? 0 : ReadLeadingInt32(pValue);
}

// Where the values of the panel and device identifiers of a zero-terminated text start, or null
// for a key without the pattern, as a separate search for each key would find them: one walk up
// to the first zero byte finds the first occurrence of both.
void FindIdentifiers(const char* szText, const char*& pPanel, const char*& pDevice)
{
    const std::size_t uiValueOffset = 5;  // from the anchor, past 'ID":"'
    pPanel = nullptr;
    pDevice = nullptr;
    for (const char* pAnchor = std::strchr(szText, 'I');
         pAnchor != nullptr && (pPanel == nullptr || pDevice == nullptr); pAnchor = std::strchr(pAnchor + 1, 'I')) {
        if (!IsPatternEnd(pAnchor)) {
            continue;
        }
        const std::size_t uiAnchor = static_cast<std::size_t>(pAnchor - szText);
        if (pPanel == nullptr && IsKeyBefore(szText, uiAnchor, Lenel::kPanelKey)) {
            pPanel = pAnchor + uiValueOffset;
        } else if (pDevice == nullptr && IsKeyBefore(szText, uiAnchor, Lenel::kDeviceKey)) {
            pDevice = pAnchor + uiValueOffset;
        }
    }
}

// Whether a value found was read: it has its closing quote.
bool IsValueRead(const char* pValue)
{
    return pValue != nullptr && std::strchr(pValue, '"') != nullptr;
}

}  // namespace

// Matches against the receiving thread's own table of the channels, then makes all the line's
// calls in one section of the callback lock, in channel order. The keys are sought only up to
// the text's first zero byte; the host receives the whole text and length.
void CMetadataModelACLenel::DistributeMetadata(const char* sMetadata, int iMetadataLen)
{
    if (sMetadata == nullptr) {
        return;
    }
    const char* pPanel = nullptr;
    const char* pDevice = nullptr;
    FindIdentifiers(sMetadata, pPanel, pDevice);
    const int iPanelID = ReadValueNumber(pPanel);
    const int iDeviceID = ReadValueNumber(pDevice);
    RefreshMatchTable();
    const unsigned int uiFirst = m_MatchTable.First(iPanelID, iDeviceID);
    if (uiFirst == CChannelMatchTable::kNone) {
        // Off the matched path: what is learnt here is only worth the work for unmatched lines.
        const std::string strSaid =
            m_UnmatchedLog.Note(sMetadata, iPanelID, iDeviceID, IsValueRead(pPanel), IsValueRead(pDevice));
        if (!strSaid.empty()) {
            std::fprintf(stderr, "%s\n", strSaid.c_str());
        }
        return;
    }
    SysUtils::CriticalSectionLock lock(&m_csCallback);
    // The table's bounded Next keeps the walk safe even if a call reaches back in here.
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
