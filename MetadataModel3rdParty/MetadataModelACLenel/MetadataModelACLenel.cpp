#include "MetadataModel3rdParty/MetadataModelACLenel/MetadataModelACLenel.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsContext.h"
#include "MetadataModelBase/TextCopy.h"
#include "ProjectVersion.h"

static_assert(sizeof(ACL_PROJECT_VERSION) <= sizeof(TPluginDeviceInfo::sPluginVersion),
              "the project version must fit the device information's version text whole");

// The hooks are called directly: the catalog is this class's own, whatever a further class may add.
// The match slots start empty, not absent, so a lookup always has a table to probe.
CMetadataModelACLenel::CMetadataModelACLenel()
    : CMetadataModelBase1(), m_vMatchCache(), m_vMatchSlots(2, kNoMatch), m_uiMatchCacheRevision(0), m_strTlsFailure(),
      m_Receiver(this)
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

// Connected means the receiver thread runs: a thread that could not be created, or transport
// security that is on with unusable files, is a failed connect, which the worker's reconnection
// retries. The settings and the PEM files are read here, so a change to any of them (a renewed
// certificate too) takes effect at the next connect.
bool CMetadataModelACLenel::ConnectModel()
{
    const int iPort = static_cast<int>(GetPluginPropertyValue(Lenel::SettingID(Lenel::eListeningPort)));
    const std::string strAllowedSenders = GetPluginPropertyText(Lenel::SettingID(Lenel::eAllowedSenders));
    if (m_Receiver.ThreadExists()) {
        return true;
    }
    std::shared_ptr<CTlsContext> pTls = LoadTlsContext();
    return pTls && m_Receiver.Start(iPort, strAllowedSenders, pTls);
}

// Null when transport security is on and unusable; the reason is said once, and again only when
// it changes, so a reconnection every 10 s does not repeat it.
std::shared_ptr<CTlsContext> CMetadataModelACLenel::LoadTlsContext()
{
    T_TLS_SETTINGS settings;
    settings.strMode = GetPluginPropertyChoice(Lenel::SettingID(Lenel::eTlsMode));
    settings.strCertificate = GetPluginPropertyText(Lenel::SettingID(Lenel::eTlsCertificate));
    settings.strPrivateKey = GetPluginPropertyText(Lenel::SettingID(Lenel::eTlsPrivateKey));
    settings.strCA = GetPluginPropertyText(Lenel::SettingID(Lenel::eTlsCA));
    settings.strSenderNames = GetPluginPropertyText(Lenel::SettingID(Lenel::eTlsSenderNames));
    std::shared_ptr<CTlsContext> pTls = std::make_shared<CTlsContext>();
    std::vector<T_TLS_FAULT> vFaults;
    const bool bLoaded = pTls->Load(settings, vFaults);
    std::string strFailure;
    for (const T_TLS_FAULT& fault : vFaults) {
        strFailure += (strFailure.empty() ? "" : "; ") + std::string(Lenel::SettingCaption(fault.eSetting)) + " (" +
                      Lenel::SettingID(fault.eSetting) + "): " + fault.strReason;
    }
    {
        // The host learns of a refused connect from its false answer, and why from here.
        SysUtils::CriticalSectionLock lock(&m_csSetting);
        m_strLastErrorMessage = strFailure;
    }
    if (bLoaded) {
        m_strTlsFailure.clear();
        return pTls;
    }
    if (strFailure != m_strTlsFailure) {
        fprintf(stderr, "[MetadataModelACLenel] cannot connect: %s\n", strFailure.c_str());
        m_strTlsFailure = strFailure;
    }
    return nullptr;
}

bool CMetadataModelACLenel::DisconnectModel()
{
    m_Receiver.Stop();
    return true;
}

bool CMetadataModelACLenel::IsModelThread() const
{
    return CMetadataModelBase1::IsModelThread() || m_Receiver.IsReceiverThread();
}
