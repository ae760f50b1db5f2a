/*
 * Drives one plug-in model through its whole life: created and given a port in the constructor,
 * initialized and connected by Start, taken down by Stop or the destructor. The base class records
 * the callbacks, and this class tracks whether the model is initialized, so that it is
 * uninitialized only when needed. Without a loaded plug-in or a created model the pointer stays
 * null, so IsCreated must be checked before the other calls.
 */
#include "tests/support/RecordingHost.h"

#include <mutex>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "MetadataModelBase/PluginText.h"
#include "tests/support/FreePort.h"
#include "tests/support/PluginLibrary.h"

namespace {

// Another test may take a port between the pick and the store; a refused store picks again.
const int kPortAttempts = 10;

// Guards the process-wide total, which hosts on different threads may add to as they are
// destroyed.
std::mutex g_mutexDeliveries;
uint64_t g_ullDeliveries = 0;

}  // namespace

CRecordingHost::CRecordingHost(unsigned long long ullDeviceID)
    : CCallbackRecorder(ullDeviceID), m_pModel(nullptr), m_ullDeviceID(ullDeviceID), m_usPort(0), m_bInitialized(false)
{
    const CPluginLibrary& library = CPluginLibrary::Instance();
    if (!library.IsLoaded()) {
        return;
    }
    m_pModel = library.Create()();
    if (m_pModel == nullptr) {
        return;
    }
    m_pModel->SetDeviceID(m_ullDeviceID);
    RegisterCallbacks();
    // The port stays 0 until a store succeeds, which is what ends the loop early; after ten
    // refusals it is still 0.
    for (int iAttempt = 0; iAttempt < kPortAttempts && m_usPort == 0; ++iAttempt) {
        SetPort(FindFreePort());
    }
}

CRecordingHost::~CRecordingHost()
{
    if (m_pModel == nullptr) {
        return;
    }
    // A model that is not initialized reports an Uninitialize as a fault.
    if (m_bInitialized) {
        m_pModel->Uninitialize();
    }
    // The release comes before the count, so deliveries made while the model shuts down are
    // included. The recorder base is still alive here to receive them.
    CPluginLibrary::Instance().Release()(m_pModel);
    std::lock_guard<std::mutex> lock(g_mutexDeliveries);
    g_ullDeliveries += TotalDeliveries();
}

bool CRecordingHost::SetPort(uint16_t usPort)
{
    if (!SetSourceSetting(Lenel::SettingID(Lenel::eListeningPort), std::to_string(usPort))) {
        return false;
    }
    // Set only after the model has accepted the value, so Port() keeps the last accepted port when
    // a later one is refused.
    m_usPort = usPort;
    return true;
}

bool CRecordingHost::SetSourceSetting(const std::string& strID, const std::string& strValue)
{
    TPluginUIConfig setting;
    CopyText(setting.sPluginID, strID);
    CopyText(setting.sValue, strValue);
    return m_pModel->SetSourceConfigList(&setting, 1);
}

bool CRecordingHost::AddChannel(unsigned long long ullChID, int iPanel, int iDevice)
{
    TPluginID pluginID;
    CopyText(pluginID.sPluginID, Lenel::kChannelPluginID);
    return m_pModel->AddChannel(m_ullDeviceID, ullChID, &pluginID) && ConfigureChannel(ullChID, iPanel, iDevice);
}

bool CRecordingHost::ConfigureChannel(unsigned long long ullChID, int iPanel, int iDevice)
{
    return SetChannelConfig(ullChID, {{Lenel::SettingID(Lenel::eChannelPanel), std::to_string(iPanel)},
                                      {Lenel::SettingID(Lenel::eChannelDevice), std::to_string(iDevice)}});
}

bool CRecordingHost::SetChannelConfig(unsigned long long ullChID,
                                      const std::vector<std::pair<std::string, std::string>>& vConfig)
{
    std::vector<TPluginUIConfig> vRecords(vConfig.size());
    for (std::size_t i = 0; i < vConfig.size(); ++i) {
        CopyText(vRecords[i].sPluginID, vConfig[i].first);
        CopyText(vRecords[i].sValue, vConfig[i].second);
    }
    return m_pModel->SetChannelConfigList(ullChID, vRecords.data(), static_cast<unsigned int>(vRecords.size()));
}

bool CRecordingHost::Initialize()
{
    // The model is asked on every call, and a refusal does not clear the flag left by an earlier
    // success.
    m_bInitialized = m_pModel->Initialize() || m_bInitialized;
    return m_bInitialized;
}

bool CRecordingHost::Uninitialize()
{
    if (!m_bInitialized) {
        return true;
    }
    // A refused Uninitialize leaves the flag set, so the destructor tries once more.
    m_bInitialized = !m_pModel->Uninitialize();
    return !m_bInitialized;
}

bool CRecordingHost::Start()
{
    // Counted before connecting, so restore events of earlier connections do not satisfy the wait:
    // after two of them, it waits for the third.
    const uint32_t uiRestores = EventCount(eMETADATA_EVENT_CONNECTION_RESTORE);
    return Initialize() && m_pModel->Connect(true) && Status() == eMETADATA_STATUS_CONNECTED &&
           WaitForEvents(eMETADATA_EVENT_CONNECTION_RESTORE, uiRestores + 1);
}

bool CRecordingHost::Stop()
{
    // The result is kept rather than returned at once, so that Uninitialize runs even when the
    // disconnect fails.
    const bool bDisconnected = m_pModel->Disconnect(true);
    return Uninitialize() && bDisconnected;
}

bool CRecordingHost::RegisterCallbacks()
{
    CCallbackRecorder* pRecorder = this;
    return m_pModel->RegisterMetadataCallbackFunc(&CCallbackRecorder::OnMetadata, pRecorder) &&
           m_pModel->RegisterEventCallbackFunc(&CCallbackRecorder::OnEvent, pRecorder);
}

EMetadataStatus CRecordingHost::Status() const
{
    // The starting value is what the caller sees if GetStatus writes nothing.
    EMetadataStatus eStatus = eMETADATA_STATUS_DISCONNECT;
    m_pModel->GetStatus(&eStatus);
    return eStatus;
}

bool CRecordingHost::WaitForStatus(EMetadataStatus eStatus, int iTimeoutMS) const
{
    return WaitUntil([&] { return Status() == eStatus; }, iTimeoutMS);
}

// Hosts still alive are not in the figure, since a host adds its count in its destructor.
uint64_t CRecordingHost::DeliveryCount()
{
    std::lock_guard<std::mutex> lock(g_mutexDeliveries);
    return g_ullDeliveries;
}
