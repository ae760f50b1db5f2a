// The Lenel model's distribution of event lines to its channels.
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

// The identifier a key holds, read the way atoi reads it; 0 when the key is missing. Reading
// from the value's start is enough: the closing quote ends the number.
template <std::size_t uiKeySize>
int ReadIdentifier(const char* pText, std::size_t uiTextLen, const char (&sKey)[uiKeySize])
{
    std::size_t uiValueLen = 0;
    const char* pValue = FindValue(pText, uiTextLen, sKey, uiKeySize - 1, uiValueLen);
    return pValue == nullptr ? 0 : ReadLeadingInt32(pValue);
}

}  // namespace

// Matches under the setting lock, then calls the host without it, in channel order. The keys are
// sought only up to the text's first zero byte; the host receives the whole text and length.
void CMetadataModelACLenel::DistributeMetadata(const char* sMetadata, int iMetadataLen)
{
    if (sMetadata == nullptr) {
        return;
    }
    {
        SysUtils::CriticalSectionLock lock(&m_csCallback);
        if (m_fnPluginCallbackFunc == nullptr || m_pPluginCallbackData == nullptr) {
            return;
        }
    }
    const std::size_t uiTextLen = std::strlen(sMetadata);
    const int iPanelID = ReadIdentifier(sMetadata, uiTextLen, Lenel::kPanelKey);
    const int iDeviceID = ReadIdentifier(sMetadata, uiTextLen, Lenel::kDeviceKey);
    // Per thread, so a steady stream of lines allocates nothing here.
    thread_local std::vector<unsigned long long> vMatchedIDs;
    vMatchedIDs.clear();
    {
        SysUtils::CriticalSectionLock lock(&m_csSetting);
        RefreshMatchCache();
        for (const T_CHANNEL_MATCH& match : m_vMatchCache) {
            if (match.bMatchable && match.iPanelID == iPanelID && match.iDeviceID == iDeviceID) {
                vMatchedIDs.push_back(match.ullChID);
            }
        }
    }
    for (unsigned long long ullChID : vMatchedIDs) {
        InvokeMetadataCallback(ullChID, sMetadata, iMetadataLen);
    }
}

// Called with m_csSetting held.
void CMetadataModelACLenel::RefreshMatchCache()
{
    if (m_uiMatchCacheRevision == m_uiChannelRevision) {
        return;
    }
    m_vMatchCache.clear();
    for (const CMetadataChannel& channel : m_vChannels) {
        T_CHANNEL_MATCH match;
        match.ullChID = channel.GetChannelDeviceID();
        match.bMatchable = ReadChannelIdentifiers(channel, match.iPanelID, match.iDeviceID);
        m_vMatchCache.push_back(match);
    }
    m_uiMatchCacheRevision = m_uiChannelRevision;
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
