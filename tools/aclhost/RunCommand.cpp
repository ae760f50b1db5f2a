#include "aclhost/RunCommand.h"

#include "aclhost/PluginLibrary.h"
#include "aclhost/PropertyCatalog.h"
#include "aclhost/SettingsApplier.h"
#include "aclhost/SignalWaiter.h"
#include "aclhost/HostText.h"

#include <climits>
#include <cstdlib>
#include <stdexcept>

namespace {

// vNumberIDs: the two channel settings that PANEL:DEVICE fill, from the channel page.
T_HOST_CHANNEL ParseChannelOption(const std::string& strOption, const std::vector<std::string>& vNumberIDs)
{
    std::size_t uiEquals = strOption.find('=');
    std::size_t uiColon = strOption.find(':', uiEquals == std::string::npos ? 0 : uiEquals);
    T_HOST_CHANNEL channel;
    const HostText::E_DECIMAL eID = HostText::ReadDecimal(strOption.substr(0, uiEquals), ULLONG_MAX, channel.ullID);
    if (uiEquals == std::string::npos || uiColon == std::string::npos || eID == HostText::eDecimalNotNumber) {
        throw std::runtime_error("--channel " + strOption + ": expected ID=PANEL:DEVICE, for example 101=3:5");
    }
    if (eID == HostText::eDecimalTooLarge) {
        throw std::runtime_error("--channel " + strOption + ": the channel ID is too large");
    }
    if (vNumberIDs.size() < 2) {
        throw std::runtime_error("--channel " + strOption + ": the plug-in's channel page has no two numbers to set");
    }
    // Panel and device are checked against the channel property page like any stored value.
    channel.vSettings = {{vNumberIDs[0], strOption.substr(uiEquals + 1, uiColon - uiEquals - 1)},
                         {vNumberIDs[1], strOption.substr(uiColon + 1)}};
    return channel;
}

}  // namespace

CRunCommand::CRunCommand(const T_RUN_OPTIONS& options, FILE* pOut, FILE* pErr)
    : m_options(options), m_pOut(pOut), m_pErr(pErr)
{
}

CHostConfig CRunCommand::BuildConfig() const
{
    if (m_options.bSave && m_options.strConfig.empty()) {
        throw std::runtime_error("--save needs --config FILE to write to");
    }
    CHostConfig config = m_options.strConfig.empty() ? CHostConfig() : CHostConfig::Load(m_options.strConfig);
    if (m_options.bDeviceID) {
        config.SetDeviceID(m_options.ullDeviceID);
    }
    return config;
}

// --port and --channel name no setting: where they go is learnt from the plug-in's pages.
void CRunCommand::ApplyShortOptions(CHostConfig& config) const
{
    if (!m_options.strPort.empty()) {
        const std::string strPortID = m_catalog.FindPortSetting();
        if (strPortID.empty()) {
            throw std::runtime_error("--port: the plug-in's source page has no port setting");
        }
        config.SetSourceValue(strPortID, m_options.strPort);
    }
    const std::vector<std::string> vNumberIDs = m_catalog.FindChannelNumberSettings();
    for (const std::string& strOption : m_options.vChannels) {
        T_HOST_CHANNEL channel = ParseChannelOption(strOption, vNumberIDs);
        config.SetChannelValues(channel.ullID, channel.vSettings);
    }
}

CRunCommand::~CRunCommand()
{
    Shutdown();
}

int CRunCommand::Run()
{
    CSignalWaiter signals;
    CHostConfig config = BuildConfig();
    CheckOptions();
    m_pLibrary.reset(new CPluginLibrary(m_options.strLibrary));
    m_pModel = m_pLibrary->CreateModel();
    m_catalog = CPropertyCatalog::Read(*m_pModel);
    ApplyShortOptions(config);
    if (!ApplySettings(config)) {
        return 1;
    }
    StartOutput();
    Connect();
    StartBeside();
    int iSignal = signals.Wait();
    Shutdown();
    PrintSummary(iSignal);
    RequireAllWritten();
    return 0;
}

bool CRunCommand::ApplySettings(const CHostConfig& config)
{
    CSettingsApplier applier(*m_pModel, m_catalog);
    std::vector<std::string> vRejections = applier.Apply(config);
    for (const std::string& strRejection : vRejections) {
        std::fprintf(m_pErr, "aclhost: %s\n", strRejection.c_str());
    }
    if (!vRejections.empty()) {
        std::fprintf(m_pErr, "aclhost: not started: %zu setting(s) rejected\n", vRejections.size());
        return false;
    }
    m_effective = applier.ReadBack(config);
    if (SavesAtStart()) {
        m_effective.Save(m_options.strConfig);
        std::fprintf(m_pErr, "aclhost: settings saved to %s\n", m_options.strConfig.c_str());
    }
    return true;
}

void CRunCommand::StartOutput()
{
    std::map<unsigned long long, std::string> mapNames;
    std::vector<unsigned long long> vOrder;
    for (const T_HOST_CHANNEL& channel : m_effective.GetChannels()) {
        mapNames[channel.ullID] = channel.strName;
        vOrder.push_back(channel.ullID);
    }
    m_pSink.reset(new COutputSink(m_pOut, m_options.bJson, m_options.bQuiet, m_options.bDropWhenFull, mapNames));
    m_pStats.reset(new CDeliveryStats(vOrder));
    m_pSink->Start();
    if (m_options.uiStatsSeconds == 0) {
        return;
    }
    IPluginModel2* pModel = m_pModel.get();
    COutputSink* pSink = m_pSink.get();
    m_pStats->StartReporter(m_options.uiStatsSeconds, m_pErr, [pModel] { return HostText::StatusName(*pModel); },
                            [pSink] { return pSink->GetDropped(); });
}

void CRunCommand::Connect()
{
    std::string strPort = FindSettingValue(m_effective.GetSource(), m_catalog.FindPortSetting());
    m_pModel->RegisterMetadataCallbackFunc(&CRunCommand::OnMetadata, this);
    m_pModel->RegisterEventCallbackFunc(&CRunCommand::OnEvent, this);
    m_bInitialized = m_pModel->Initialize();
    if (!m_bInitialized) {
        throw std::runtime_error("the plug-in refused Initialize" + HostText::LastError(*m_pModel));
    }
    if (!m_pModel->Connect(true)) {
        throw std::runtime_error("the plug-in refused Connect" + HostText::LastError(*m_pModel));
    }
    char sDetails[128];
    std::snprintf(sDetails, sizeof sDetails, " (device ID %llu, %zu channel(s)); Ctrl-C to stop",
                  m_effective.GetDeviceID(), m_effective.GetChannels().size());
    m_pListenReport.reset(new CListenReport(static_cast<uint16_t>(std::atoi(strPort.c_str())), sDetails, m_pErr));
}

void CRunCommand::Shutdown()
{
    // What runs beside (the console) and the reporter call the model, and the model calls into
    // the sink and the counters until it is released, so the order is: beside, reporter, model,
    // writer. A delivery waiting for room would hold up Disconnect, so waiting ends first. The
    // listening report reads only the socket table and goes before all of them.
    m_pListenReport.reset();
    StopBeside();
    if (m_pStats) {
        m_pStats->StopReporter();
    }
    if (m_pSink) {
        m_pSink->ReleaseWaiting();
    }
    if (m_pModel && m_bInitialized) {
        m_pModel->Disconnect(true);
        m_pModel->Uninitialize();
        m_bInitialized = false;
    }
    m_pModel.reset();
    if (m_pSink) {
        m_pSink->Stop();
    }
}

void CRunCommand::PrintSummary(int iSignal) const
{
    CDeliveryStats::T_STATS_SNAPSHOT counts = m_pStats->Snapshot();
    std::fprintf(m_pErr, "aclhost: stopped by %s: %llu line(s), %llu deliveries, %llu event(s), %llu dropped\n",
                 CSignalWaiter::Name(iSignal), counts.ullLines, counts.ullDeliveries, counts.ullEvents,
                 m_pSink->GetDropped());
    for (const auto& entry : counts.mapPerChannel) {
        std::fprintf(m_pErr, "aclhost:   channel %llu: %llu deliveries\n", entry.first, entry.second);
    }
    std::fflush(m_pErr);
}

void CRunCommand::RequireAllWritten() const
{
    unsigned long long ullUnwritten = m_pSink->GetUnwritten();
    if (ullUnwritten > 0) {
        throw std::runtime_error(std::to_string(ullUnwritten) + " deliveries left unwritten (standard output: " +
                                 m_pSink->GetOutputFault() + ")");
    }
}

void CRunCommand::OnMetadata(unsigned long long ullDeviceID, unsigned long long ullChID, const char* sMetadata,
                             int iMetadataLen, void* pData)
{
    CRunCommand* pSelf = static_cast<CRunCommand*>(pData);
    pSelf->m_pStats->CountDelivery(ullChID, sMetadata, iMetadataLen);
    pSelf->OnDelivery(ullChID, sMetadata, iMetadataLen);
    pSelf->m_pSink->PushDelivery(ullDeviceID, ullChID, sMetadata, iMetadataLen);
}

void CRunCommand::OnEvent(unsigned long long ullDeviceID, unsigned int uiEventID, void* pData)
{
    CRunCommand* pSelf = static_cast<CRunCommand*>(pData);
    pSelf->m_pStats->CountEvent();
    pSelf->OnConnectionEvent(uiEventID);
    pSelf->m_pSink->PushEvent(ullDeviceID, uiEventID);
}
