// The configuration lists: source settings live in their descriptors, channel settings in the
// channel records. Channel lists keep the host's order; event distribution relies on it.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "MetadataModelBase/MetadataProperty.h"
#include "MetadataModelBase/PluginModelBase.h"
#include "MetadataModelBase/PluginText.h"

using SysUtils::CriticalSectionLock;

namespace {

T_METADATA_CONFIG ToMetadataConfig(const TPluginUIConfig& element)
{
    T_METADATA_CONFIG setting;
    setting.strPropertyID = ReadText(element.sPluginID);
    setting.strValue = ReadText(element.sValue);
    return setting;
}

void ToPluginUIConfig(const T_METADATA_CONFIG& setting, TPluginUIConfig& element)
{
    CopyText(element.sPluginID, setting.strPropertyID);
    CopyText(element.sValue, setting.strValue);
}

}  // namespace

bool CMetadataModelBase1::GetSourceConfigListSize(unsigned int* puiSize) const
{
    CriticalSectionLock lock(&m_csSetting);
    *puiSize = static_cast<unsigned int>(m_vSourceProperty.size());
    return true;
}

bool CMetadataModelBase1::GetSourceConfigList(TPluginUIConfig* pPropertySetting, unsigned int uiSize) const
{
    CriticalSectionLock lock(&m_csSetting);
    // A short array gets only as many elements as it holds.
    const std::size_t uiCount = std::min<std::size_t>(uiSize, m_vSourceProperty.size());
    for (std::size_t i = 0; i < uiCount; ++i) {
        T_METADATA_CONFIG setting;
        m_vSourceProperty[i]->GetPropertySetting(setting);
        ToPluginUIConfig(setting, pPropertySetting[i]);
    }
    return true;
}

bool CMetadataModelBase1::SetSourceConfigList(const TPluginUIConfig* pPropertySetting, unsigned int uiSize)
{
    CriticalSectionLock lock(&m_csSetting);
    // No separate validation pass: every accepted element takes effect even if another is refused.
    // A false answer says only that something was refused, so the reasons a descriptor can give
    // become the last error message. A call that stores nothing says nothing about the settings.
    if (uiSize == 0) {
        return true;
    }
    bool bResult = true;
    std::string strReasons;
    for (unsigned int i = 0; i < uiSize; ++i) {
        const T_METADATA_CONFIG setting = ToMetadataConfig(pPropertySetting[i]);
        for (CMetadataProperty* pProperty : m_vSourceProperty) {
            if (pProperty->GetPropertyID() != setting.strPropertyID || pProperty->SetPropertySetting(setting)) {
                continue;
            }
            bResult = false;
            const std::string strReason = pProperty->GetRefusalReason(setting);
            if (!strReason.empty()) {
                strReasons += (strReasons.empty() ? "" : "; ") + pProperty->GetCaption() + ": " + strReason;
            }
        }
    }
    m_LastError.NoteSettings(!bResult, strReasons);
    // The message has room for 256 bytes; what it cannot hold is said here in full.
    if (CLastErrorMessage::Fit(strReasons, sizeof(TPluginErrorMsg::sErrorMsg) - 1) != strReasons) {
        std::fprintf(stderr, "[MetadataModelBase] source settings refused: %s\n", strReasons.c_str());
    }
    return bResult;
}

bool CMetadataModelBase1::GetChannelConfigListSize(unsigned long long ullChID, unsigned int* puiSize) const
{
    CriticalSectionLock lock(&m_csSetting);
    for (const CMetadataChannel& channel : m_vChannels) {
        if (channel.GetChannelDeviceID() != ullChID) {
            continue;
        }
        *puiSize = static_cast<unsigned int>(channel.ChannelConfigList().size());
    }
    return true;
}

bool CMetadataModelBase1::GetChannelConfigList(unsigned long long ullChID, TPluginUIConfig* pPropertySetting,
                                               unsigned int uiSize) const
{
    CriticalSectionLock lock(&m_csSetting);
    for (const CMetadataChannel& channel : m_vChannels) {
        if (channel.GetChannelDeviceID() != ullChID) {
            continue;
        }
        const std::vector<T_METADATA_CONFIG>& vConfig = channel.ChannelConfigList();
        // Only entries that exist are written, never more than the array holds.
        const std::size_t uiCount = std::min<std::size_t>(uiSize, vConfig.size());
        for (std::size_t i = 0; i < uiCount; ++i) {
            ToPluginUIConfig(vConfig[i], pPropertySetting[i]);
        }
        return true;
    }
    return false;
}

bool CMetadataModelBase1::SetChannelConfigList(unsigned long long ullChID, TPluginUIConfig* pPropertySetting,
                                               unsigned int uiSize)
{
    CriticalSectionLock lock(&m_csSetting);
    std::vector<T_METADATA_CONFIG> vConfig;
    vConfig.reserve(uiSize);
    for (unsigned int i = 0; i < uiSize; ++i) {
        vConfig.push_back(ToMetadataConfig(pPropertySetting[i]));
    }

    // The channel ends up with the host's elements that passed validation, in the host's order.
    bool bResult = true;
    for (CMetadataChannel& channel : m_vChannels) {
        if (channel.GetChannelDeviceID() != ullChID) {
            continue;
        }
        bResult = IsChannelConfigListValid(channel.GetChannelPluginID(), vConfig) && bResult;
        channel.SetChannelConfigList(vConfig);
        ++m_uiChannelRevision;
    }
    return bResult;
}

bool CMetadataModelBase1::IsSourceConfigListValid(std::vector<T_METADATA_CONFIG> vPropertySetting)
{
    CriticalSectionLock lock(&m_csSetting);
    bool bResult = true;
    for (const T_METADATA_CONFIG& setting : vPropertySetting) {
        for (const CMetadataProperty* pProperty : m_vSourceProperty) {
            if (pProperty->GetPropertyID() == setting.strPropertyID) {
                bResult = pProperty->IsPropertySettingValid(setting) && bResult;
            }
        }
    }
    return bResult;
}

bool CMetadataModelBase1::IsChannelConfigListValid(const std::string& strPluginID,
                                                   std::vector<T_METADATA_CONFIG>& vPropertySetting)
{
    // Also a public entry point, so it takes the (recursive) lock its caller may already hold.
    CriticalSectionLock lock(&m_csSetting);
    // operator[] on purpose: an unknown plug-in ID gets an empty entry, as for a channel's defaults.
    const std::vector<CMetadataProperty*>& vDescriptors = m_mapChProperty[strPluginID];
    bool bResult = true;
    std::size_t i = 0;
    while (i < vPropertySetting.size()) {
        bool bRemoved = false;
        for (const CMetadataProperty* pProperty : vDescriptors) {
            if (pProperty->GetPropertyID() != vPropertySetting[i].strPropertyID) {
                continue;
            }
            if (!pProperty->IsPropertySettingValid(vPropertySetting[i])) {
                bResult = false;
                vPropertySetting.erase(vPropertySetting.begin() + static_cast<std::ptrdiff_t>(i));
                bRemoved = true;
                break;
            }
        }
        // After a removal the next element has moved up into position i.
        if (!bRemoved) {
            ++i;
        }
    }
    return bResult;
}
