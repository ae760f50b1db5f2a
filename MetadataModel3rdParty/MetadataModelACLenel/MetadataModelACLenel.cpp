#include "MetadataModel3rdParty/MetadataModelACLenel/MetadataModelACLenel.h"

#include "MetadataModelBase/TextCopy.h"
#include "ProjectVersion.h"

namespace {

const char LENEL_SOURCE_PLUGIN_ID[] = "ID_AC_LENEL";
const char LENEL_CHANNEL_PLUGIN_ID[] = "ID_AC_LENEL_CH";
const unsigned int LENEL_MAX_CHANNELS = 16;
const unsigned int LENEL_MIN_CHANNELS = 1;

static_assert(sizeof(ACL_PROJECT_VERSION) <= sizeof(TPluginDeviceInfo::sPluginVersion),
              "the project version must fit the device information's version text whole");

}  // namespace

// The hooks are called directly: the catalog is this class's own, whatever a further class may add.
CMetadataModelACLenel::CMetadataModelACLenel() : CMetadataModelBase1(), m_Receiver(this), m_vMatchCache(), m_uiMatchCacheRevision(0)
{
    CMetadataModelACLenel::InitDeviceInfo();
    CMetadataModelACLenel::InitCategoryType();
    CMetadataModelACLenel::InitChannelInfo();
    CMetadataModelACLenel::InitChannelRelation();
    CMetadataModelACLenel::InitFilterProfile();
    CMetadataModelACLenel::InitSupportEventList();
    CMetadataModelACLenel::InitPropertyItem();
}

// A model released while still initialized is shut down here, while its hooks and receiver are
// still whole; otherwise the base would wait for a worker that nobody asks to stop.
CMetadataModelACLenel::~CMetadataModelACLenel()
{
    if (m_bInitialized) {
        Uninitialize();
    }
}

bool CMetadataModelACLenel::InitDeviceInfo()
{
    CopyText(m_DeviceInfo.sPluginID, LENEL_SOURCE_PLUGIN_ID);
    CopyText(m_DeviceInfo.sPluginVersion, ACL_PROJECT_VERSION);
    CopyText(m_DeviceInfo.sPluginName, "QAVE AC LENEL_OnGuard");
    CopyText(m_DeviceInfo.sPluginInfo, "LENEL OnGuard");
    CopyText(m_DeviceInfo.sPluginVendor, "LENEL");
    CopyText(m_DeviceInfo.sPluginModel, "LENEL OnGuard");
    CopyText(m_DeviceInfo.sPluginManufacture, "LENEL");
    CopyText(m_DeviceInfo.sDeviceName, "LENEL OnGuard");
    CopyText(m_DeviceInfo.sDeviceInfo, "LENEL OnGuard");
    return true;
}

bool CMetadataModelACLenel::InitCategoryType()
{
    m_eCategory = eMETADATA_CATEGORY_AC;
    return true;
}

bool CMetadataModelACLenel::InitChannelInfo()
{
    T_CHANNEL_INFO info;
    info.strChPluginID = LENEL_CHANNEL_PLUGIN_ID;
    m_vChannelInfo.push_back(info);
    return true;
}

bool CMetadataModelACLenel::InitChannelRelation()
{
    T_PARENT_CHILD_MAP_ITEM item;
    item.strPluginID = LENEL_CHANNEL_PLUGIN_ID;
    item.strName = "LENEL_OnGuard";
    item.strInfo = "metadata source";
    item.uiMaxNumber = LENEL_MAX_CHANNELS;
    item.uiMinNumber = LENEL_MIN_CHANNELS;
    m_vParentChildMapList.push_back(item);
    return true;
}

bool CMetadataModelACLenel::InitSupportEventList()
{
    T_SUPPORT_EVENT source;
    source.strPluginID = LENEL_SOURCE_PLUGIN_ID;
    source.vEventID.push_back(eMETADATA_EVENT_CONNECTION_RESTORE);
    source.vEventID.push_back(eMETADATA_EVENT_CONNECTION_LOST);
    m_vSupportEvent.push_back(source);

    T_SUPPORT_EVENT channel;
    channel.strPluginID = LENEL_CHANNEL_PLUGIN_ID;
    m_vSupportEvent.push_back(channel);
    return true;
}

bool CMetadataModelACLenel::InitialModel()
{
    return true;
}

bool CMetadataModelACLenel::UninitialModel()
{
    return true;
}

bool CMetadataModelACLenel::IsModelThread() const
{
    return CMetadataModelBase1::IsModelThread() || m_Receiver.IsReceiverThread();
}
