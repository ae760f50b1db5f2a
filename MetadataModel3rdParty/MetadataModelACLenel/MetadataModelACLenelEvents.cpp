// The Lenel model's connection hooks and the distribution of event lines to its channels.
#include "MetadataModel3rdParty/MetadataModelACLenel/MetadataModelACLenel.h"

#include <string>
#include <vector>

#include "MetadataModelBase/ValueText.h"
#include "utility/sysutils/common/critical_section.h"

namespace {

const char* const kListeningPortSetting = "UID_AC_LENEL_LISTENING_PORT";
const char* const kPanelSetting = "UID_AC_LENEL_CH_PANEL";
const char* const kDeviceSetting = "UID_AC_LENEL_CH_DEVICE";
const char* const kPanelKey = "PanelID";
const char* const kDeviceKey = "DeviceID";

}  // namespace

// Connected means the receiver thread runs: a thread that could not be created is a failed
// connect, which the worker's reconnection retries.
bool CMetadataModelACLenel::ConnectModel()
{
    const int iPort = static_cast<int>(GetPluginPropertyValue(kListeningPortSetting));
    return m_Receiver.Start(iPort) || m_Receiver.ThreadExists();
}

bool CMetadataModelACLenel::DisconnectModel()
{
    m_Receiver.Stop();
    return true;
}

// Matches under the setting lock, then calls the host without it, in channel order. The scratch
// lists live per thread, so a steady stream of lines allocates nothing here.
void CMetadataModelACLenel::DistributeMetadata(const char* sMetadata, int iMetadataLen)
{
    if (sMetadata == nullptr) {
        return;
    }
    {
        SysUtils::CriticalSectionLock lock(&m_csPluginCallback);
        if (m_fnPluginCallbackFunc == nullptr || m_pPluginCallbackData == nullptr) {
            return;
        }
    }
    thread_local std::string strText;
    thread_local std::vector<unsigned long long> vMatchedIDs;
    strText.assign(sMetadata);  // the keys are sought only up to the first zero byte
    const int iPanelID = ReadLeadingInt32(FetchValueByKey(strText, kPanelKey));
    const int iDeviceID = ReadLeadingInt32(FetchValueByKey(strText, kDeviceKey));
    vMatchedIDs.clear();
    {
        SysUtils::CriticalSectionLock lock(&m_csSetting);
        for (const CMetadataChannel& channel : m_vChannels) {
            if (IsChannelMatched(channel, iPanelID, iDeviceID)) {
                vMatchedIDs.push_back(channel.GetChannelDeviceID());
            }
        }
    }
    for (unsigned long long ullChID : vMatchedIDs) {
        InvokeMetadataCallback(ullChID, sMetadata, iMetadataLen);
    }
}

// The value of the first "key":"value" pair, exactly as written: no white space around the colon,
// no escapes, and the value must be quoted.
std::string CMetadataModelACLenel::FetchValueByKey(const std::string& strMetadata, const std::string& strKey)
{
    const std::string strPattern = "\"" + strKey + "\":\"";
    const std::size_t uiPos = strMetadata.find(strPattern);
    if (uiPos == std::string::npos) {
        return std::string();
    }
    const std::size_t uiStart = uiPos + strPattern.size();
    const std::size_t uiEnd = strMetadata.find('"', uiStart);
    if (uiEnd == std::string::npos) {
        return std::string();
    }
    return strMetadata.substr(uiStart, uiEnd - uiStart);
}

// Entry 0 must be the panel and entry 1 the device setting; a list in any other shape matches
// nothing.
bool CMetadataModelACLenel::IsChannelMatched(const CMetadataChannel& channel, int iPanelID, int iDeviceID)
{
    const std::vector<T_METADATA_CONFIG>& vConfig = channel.ChannelConfigList();
    if (vConfig.size() < 2 || vConfig[0].strPropertyID != kPanelSetting ||
        vConfig[1].strPropertyID != kDeviceSetting) {
        return false;
    }
    return iPanelID == ReadLeadingInt32(vConfig[0].strValue) && iDeviceID == ReadLeadingInt32(vConfig[1].strValue);
}
