/*
 * Keeps the data of one channel in memory: its ID, enable flag, plug-in ID, settings and child
 * channels. Settings go in and out as whole lists by copy, while children are reached by
 * reference. Only the plug-in ID setter can refuse a value; the other setters just store.
 */
#include "MetadataModelBase/MetadataChannel.h"

#include "utility/sysutils/common/assertion.h"

// A new channel is enabled, with an all-ones ID and an empty plug-in ID until they are set.
CMetadataChannel::CMetadataChannel()
    : m_ullChID(~0ULL), m_bEnable(true)
{
}

CMetadataChannel::~CMetadataChannel() = default;

bool CMetadataChannel::GetChannelConfigList(std::vector<T_METADATA_CONFIG>& vChannelConfig) const
{
    vChannelConfig = m_vChannelConfig;
    return true;
}

bool CMetadataChannel::SetChannelConfigList(std::vector<T_METADATA_CONFIG>& vChannelConfig)
{
    m_vChannelConfig = vChannelConfig;
    return true;
}

unsigned long long CMetadataChannel::GetChannelDeviceID() const
{
    return m_ullChID;
}

bool CMetadataChannel::SetChannelDeviceID(unsigned long long ullChID)
{
    m_ullChID = ullChID;
    return true;
}

bool CMetadataChannel::GetChannelEnable(bool& bEnable) const
{
    bEnable = m_bEnable;
    return true;
}

bool CMetadataChannel::SetChannelEnable(bool bEnable)
{
    m_bEnable = bEnable;
    return true;
}

std::string CMetadataChannel::GetChannelPluginID() const
{
    return m_strPluginID;
}

bool CMetadataChannel::SetChannelPluginID(const std::string& strPluginID)
{
    if (strPluginID.empty()) {
        MDS_ASSERT_FAIL("MetadataModelBase/MetadataChannel");
        return false;
    }
    m_strPluginID = strPluginID;
    return true;
}

// Hands out the live list, so adding or erasing children can invalidate references held into it.
std::vector<CMetadataChannel>& CMetadataChannel::GetChildChannel()
{
    return vChildChannel;
}
