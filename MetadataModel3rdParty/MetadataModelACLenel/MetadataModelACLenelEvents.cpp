// The Lenel model's connection hooks and the distribution of event lines to its channels.
#include "MetadataModel3rdParty/MetadataModelACLenel/MetadataModelACLenel.h"

#include <cstring>
#include <string>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "MetadataModelBase/ValueText.h"
#include "utility/sysutils/common/critical_section.h"

namespace {

// Where the value of the first "key":"value" pair starts in the text, or null when there is no
// such pair or its value has no closing quote. No white space is allowed in the pattern. Every
// pair has one colon, at a fixed distance from the pattern's start, so visiting the colons in
// order (with memchr) finds the pattern's first occurrence without a substring search at every
// byte of the line.
const char* FindValue(const char* pText, std::size_t uiTextLen, const char* pKey, std::size_t uiKeyLen,
                      std::size_t& uiValueLen)
{
    // Positions of the colon: a quote, the key and a quote stand before it, a quote after it.
    for (std::size_t uiColon = uiKeyLen + 2; uiColon + 1 < uiTextLen; ++uiColon) {
        const void* pHit = std::memchr(pText + uiColon, ':', uiTextLen - uiColon);
        if (pHit == nullptr) {
            return nullptr;
        }
        uiColon = static_cast<std::size_t>(static_cast<const char*>(pHit) - pText);
        if (uiColon + 1 >= uiTextLen || pText[uiColon + 1] != '"' || pText[uiColon - 1] != '"' ||
            pText[uiColon - uiKeyLen - 2] != '"' || std::memcmp(pText + uiColon - uiKeyLen - 1, pKey, uiKeyLen) != 0) {
            continue;
        }
        const std::size_t uiValue = uiColon + 2;
        const void* pQuote = std::memchr(pText + uiValue, '"', uiTextLen - uiValue);
        if (pQuote == nullptr) {
            return nullptr;
        }
        uiValueLen = static_cast<std::size_t>(static_cast<const char*>(pQuote) - (pText + uiValue));
        return pText + uiValue;
    }
    return nullptr;
}

// Whether the colon at uiColon in the text ends "key": and a quote follows it; every byte read
// lies before the colon or is the one after it, so the text's zero terminator bounds the reads.
template <std::size_t uiKeySize>
bool IsKeyAt(const char* szText, std::size_t uiColon, const char (&sKey)[uiKeySize])
{
    const std::size_t uiKeyLen = uiKeySize - 1;
    return uiColon >= uiKeyLen + 2 && szText[uiColon + 1] == '"' && szText[uiColon - 1] == '"' &&
           szText[uiColon - uiKeyLen - 2] == '"' && std::memcmp(szText + uiColon - uiKeyLen - 1, sKey, uiKeyLen) == 0;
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

// The panel and device identifiers of a zero-terminated text, with the results of a separate
// search for each key: one walk over the colons up to the first zero byte finds the first
// occurrence of both patterns, since an occurrence is known by its colon.
void ReadIdentifiers(const char* szText, int& iPanelID, int& iDeviceID)
{
    const char* pPanel = nullptr;
    const char* pDevice = nullptr;
    for (const char* pColon = std::strchr(szText, ':'); pColon != nullptr && (pPanel == nullptr || pDevice == nullptr);
         pColon = std::strchr(pColon + 1, ':')) {
        const std::size_t uiColon = static_cast<std::size_t>(pColon - szText);
        if (pPanel == nullptr && IsKeyAt(szText, uiColon, Lenel::kPanelKey)) {
            pPanel = pColon + 2;
        } else if (pDevice == nullptr && IsKeyAt(szText, uiColon, Lenel::kDeviceKey)) {
            pDevice = pColon + 2;
        }
    }
    iPanelID = ReadValueNumber(pPanel);
    iDeviceID = ReadValueNumber(pDevice);
}

}  // namespace

// Connected means the receiver thread runs: a thread that could not be created is a failed
// connect, which the worker's reconnection retries. The port and the sender list are read here,
// so a change to either takes effect at the next connect.
bool CMetadataModelACLenel::ConnectModel()
{
    const int iPort = static_cast<int>(GetPluginPropertyValue(Lenel::SettingID(Lenel::eListeningPort)));
    const std::string strAllowedSenders = GetPluginPropertyText(Lenel::SettingID(Lenel::eAllowedSenders));
    return m_Receiver.Start(iPort, strAllowedSenders) || m_Receiver.ThreadExists();
}

bool CMetadataModelACLenel::DisconnectModel()
{
    m_Receiver.Stop();
    return true;
}

// Matches against the receiving thread's own table of the channels, then makes all the line's
// calls in one section of the callback lock, in channel order. The keys are sought only up to
// the text's first zero byte; the host receives the whole text and length.
void CMetadataModelACLenel::DistributeMetadata(const char* sMetadata, int iMetadataLen)
{
    if (sMetadata == nullptr) {
        return;
    }
    int iPanelID = 0;
    int iDeviceID = 0;
    ReadIdentifiers(sMetadata, iPanelID, iDeviceID);
    RefreshMatchCache();
    const std::size_t uiFirst = NextMatch(0, iPanelID, iDeviceID);
    if (uiFirst == m_vMatchCache.size()) {
        return;
    }
    SysUtils::CriticalSectionLock lock(&m_csCallback);
    // By index, with the ID copied first: the table stays valid even if a call reaches back here.
    for (std::size_t i = uiFirst; i < m_vMatchCache.size(); i = NextMatch(i + 1, iPanelID, iDeviceID)) {
        const unsigned long long ullChID = m_vMatchCache[i].ullChID;
        CallMetadataCallback(ullChID, sMetadata, iMetadataLen);
    }
}

// The index of the first matching entry at or after uiFrom, or the table's size.
std::size_t CMetadataModelACLenel::NextMatch(std::size_t uiFrom, int iPanelID, int iDeviceID) const
{
    for (std::size_t i = uiFrom; i < m_vMatchCache.size(); ++i) {
        const T_CHANNEL_MATCH& match = m_vMatchCache[i];
        if (match.bMatchable && match.iPanelID == iPanelID && match.iDeviceID == iDeviceID) {
            return i;
        }
    }
    return m_vMatchCache.size();
}

// Every change of the channels raises the revision under m_csSetting before the change's call
// returns, and the acquire load here comes after the line was received: a change made before
// the line arrived is seen, and the table is rebuilt under the lock, wholly before or after any
// later change. The revision stored is the one read under the lock, so it names this table.
void CMetadataModelACLenel::RefreshMatchCache()
{
    if (m_uiChannelRevision.load(std::memory_order_acquire) == m_uiMatchCacheRevision) {
        return;
    }
    SysUtils::CriticalSectionLock lock(&m_csSetting);
    m_vMatchCache.clear();
    for (const CMetadataChannel& channel : m_vChannels) {
        T_CHANNEL_MATCH match;
        match.ullChID = channel.GetChannelDeviceID();
        match.bMatchable = ReadChannelIdentifiers(channel, match.iPanelID, match.iDeviceID);
        m_vMatchCache.push_back(match);
    }
    m_uiMatchCacheRevision = m_uiChannelRevision.load(std::memory_order_relaxed);
}

std::string CMetadataModelACLenel::FetchValueByKey(const std::string& strMetadata, const std::string& strKey)
{
    std::size_t uiValueLen = 0;
    const char* pValue = FindValue(strMetadata.data(), strMetadata.size(), strKey.data(), strKey.size(), uiValueLen);
    return pValue == nullptr ? std::string() : std::string(pValue, uiValueLen);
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

bool CMetadataModelACLenel::IsChannelMatched(const CMetadataChannel& channel, int iPanelID, int iDeviceID)
{
    int iChannelPanelID = 0;
    int iChannelDeviceID = 0;
    return ReadChannelIdentifiers(channel, iChannelPanelID, iChannelDeviceID) && iPanelID == iChannelPanelID &&
           iDeviceID == iChannelDeviceID;
}
