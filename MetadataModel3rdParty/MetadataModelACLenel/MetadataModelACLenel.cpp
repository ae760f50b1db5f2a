#include "MetadataModel3rdParty/MetadataModelACLenel/MetadataModelACLenel.h"

#include <cstdio>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "MetadataModelBase/PluginText.h"
#include "ProjectVersion.h"
#include "utility/sysutils/common/assertion.h"
#include "utility/sysutils/common/system.h"

namespace {

const char kSource[] = "MetadataModel3rdParty/MetadataModelACLenel/MetadataModelACLenel";

}  // namespace

static_assert(sizeof(ACL_PROJECT_VERSION) <= sizeof(TPluginDeviceInfo::sPluginVersion),
              "the project version must fit the device information's version text whole");

// The hooks are called directly: the catalog is this class's own, whatever a further class may add.
CMetadataModelACLenel::CMetadataModelACLenel()
    : CMetadataModelBase1(), m_MatchTable(), m_uiMatchTableRevision(0), m_UnmatchedLog(&SysUtils::GetTimeCountMS),
      m_strSaidConnectFault(), m_strRevocationNote(), m_Receiver(*this)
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

namespace {
const char kNoReceiverThread[] =
    "the receiver thread could not be started (the process is out of address space or threads)";
}

// Connected means the receiver thread runs: a thread that could not be created, or settings
// that cannot be used, are a failed connect, which the worker's reconnection retries. A running
// receiver keeps the settings it started with; otherwise they are read here, the PEM files too,
// so a change to any of them (a renewed certificate too) takes effect at the next connect.
bool CMetadataModelACLenel::ConnectModel()
{
    if (m_Receiver.ThreadExists()) {
        return true;
    }
    T_RECEIVER_SETTINGS settings;
    if (!CheckReceiverSettings(ReadSourceValues(), settings)) {
        return false;
    }
    if (!m_Receiver.Start(settings)) {
        ReportConnectFault(kNoReceiverThread);
        return false;
    }
    return true;
}

// Once the receiver has stopped, the distributing thread is gone and its log can be read here.
bool CMetadataModelACLenel::DisconnectModel()
{
    m_Receiver.Stop();
    const std::string strHeldBack = m_UnmatchedLog.Flush();
    if (!strHeldBack.empty()) {
        std::fputs(strHeldBack.c_str(), stderr);
    }
    return true;
}

bool CMetadataModelACLenel::IsModelThread() const
{
    return CMetadataModelBase1::IsModelThread() || m_Receiver.IsOwnThread();
}

void CMetadataModelACLenel::OnPeerLine(const char* sLine, std::size_t uiLen)
{
    SYSUTILS_ASSERT(m_Receiver.IsOwnThread(), kSource);
    if (!AreCallbacksHeldForLines()) {
        HoldCallbacksForLines();
    }
    ReceiveText(sLine, static_cast<int>(uiLen));
}

void CMetadataModelACLenel::OnLinesTaken()
{
    SYSUTILS_ASSERT(m_Receiver.IsOwnThread(), kSource);
    if (AreCallbacksHeldForLines()) {
        ReleaseCallbacksForLines();
    }
}

void CMetadataModelACLenel::OnPeerUp()
{
    SYSUTILS_ASSERT(m_Receiver.IsOwnThread(), kSource);
    ReportPeerEvent(eMETADATA_EVENT_CONNECTION_RESTORE);
}

// A connection cut short (out of memory) may end inside a run of lines.
void CMetadataModelACLenel::OnPeerDown()
{
    SYSUTILS_ASSERT(m_Receiver.IsOwnThread(), kSource);
    OnLinesTaken();
    ReportPeerEvent(eMETADATA_EVENT_CONNECTION_LOST);
}
