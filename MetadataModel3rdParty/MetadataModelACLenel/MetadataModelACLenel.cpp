#include "MetadataModel3rdParty/MetadataModelACLenel/MetadataModelACLenel.h"

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "MetadataModelBase/TextCopy.h"

// The hooks are called directly: the catalog is this class's own, whatever a further class may add.
// The match slots start empty, not absent, so a lookup always has a table to probe.
CMetadataModelACLenel::CMetadataModelACLenel()
    : CMetadataModelBase1(), m_vMatchCache(), m_vMatchSlots(2, kNoMatch), m_uiMatchCacheRevision(0), m_Receiver(this)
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
    CopyText(m_DeviceInfo.sPluginID, Lenel::kSourcePluginID);
    CopyText(m_DeviceInfo.sPluginVersion, "2.0.0.2");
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
    info.strChPluginID = Lenel::kChannelPluginID;
    m_vChannelInfo.push_back(info);
    return true;
}

bool CMetadataModelACLenel::InitChannelRelation()
{
    T_PARENT_CHILD_MAP_ITEM item;
    item.strPluginID = Lenel::kChannelPluginID;
    item.strName = "LENEL_OnGuard";
    item.strInfo = "metadata source";
    item.uiMaxNumber = Lenel::kMaxChannels;
    item.uiMinNumber = Lenel::kMinChannels;
    m_vParentChildMapList.push_back(item);
    return true;
}

bool CMetadataModelACLenel::InitSupportEventList()
{
    T_SUPPORT_EVENT source;
    source.strPluginID = Lenel::kSourcePluginID;
    source.vEventID.push_back(eMETADATA_EVENT_CONNECTION_RESTORE);
    source.vEventID.push_back(eMETADATA_EVENT_CONNECTION_LOST);
    m_vSupportEvent.push_back(source);

    T_SUPPORT_EVENT channel;
    channel.strPluginID = Lenel::kChannelPluginID;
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
