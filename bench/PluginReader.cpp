#include "bench/PluginReader.h"

#include <dlfcn.h>

#include <algorithm>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "MetadataModelBase/PluginText.h"
#include "bench/LineGenerator.h"

namespace {

const unsigned long long kDeviceID = 1;
const int kAcceptTimeoutMS = 5000;
const int kStallTimeoutMS = 10000;

// Converts nanoseconds to milliseconds: 2500000 ns gives 2.5.
double ElapsedMS(uint64_t ullStartNs) { return (CRunProbe::NowNs() - ullStartNs) / 1e6; }

TPluginUIConfig Setting(const std::string& strID, const std::string& strValue)
{
    TPluginUIConfig setting;
    CopyText(setting.sPluginID, strID);
    CopyText(setting.sValue, strValue);
    return setting;
}

}  // namespace

// Only stores the parameters; nothing is loaded before Open().
CPluginReader::CPluginReader(const std::string& strPluginPath, unsigned uiChannels, const std::string& strTlsDir,
                             bool bAcknowledged)
    : m_strPluginPath(strPluginPath),
      m_strTlsDir(strTlsDir),
      m_bAcknowledged(bAcknowledged),
      m_uiChannels(uiChannels),
      m_pLibrary(nullptr),
      m_fnRelease(nullptr),
      m_pModel(nullptr),
      m_usPort(0),
      m_Sink(uiChannels)
{
}

CPluginReader::~CPluginReader() { Close(); }

// A failure returns at once and leaves in place what was already loaded or created. Close(), which
// the destructor also calls, takes down whatever exists.
bool CPluginReader::Open(std::string& strError)
{
    // RTLD_NOW makes unresolved functions fail here rather than in the middle of a run, and
    // RTLD_LOCAL keeps the module's symbols from being used to resolve libraries loaded later.
    m_pLibrary = dlopen(m_strPluginPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (m_pLibrary == nullptr) {
        strError = std::string("cannot load the plug-in: ") + dlerror();
        return false;
    }
    fnCreatePluginModel fnCreate = reinterpret_cast<fnCreatePluginModel>(dlsym(m_pLibrary, "CreatePluginModel"));
    m_fnRelease = reinterpret_cast<fnReleasePluginModel>(dlsym(m_pLibrary, "ReleasePluginModel"));
    // Both entry points are checked before a model is created, so there is never a model without a
    // function to release it.
    if (fnCreate == nullptr || m_fnRelease == nullptr) {
        strError = "the plug-in lacks its entry points";
        return false;
    }
    m_pModel = fnCreate();
    if (m_pModel == nullptr) {
        strError = "CreatePluginModel returned null";
        return false;
    }
    if (!Configure(strError)) {
        return false;
    }
    if (!m_pModel->Initialize() || !m_pModel->Connect(true)) {
        strError = "Initialize or Connect(true) failed";
        return false;
    }
    return true;
}

bool CPluginReader::Configure(std::string& strError)
{
    m_pModel->SetDeviceID(kDeviceID);
    TPluginID channelType;
    CopyText(channelType.sPluginID, Lenel::kChannelPluginID);
    for (unsigned k = 0; k < m_uiChannels; ++k) {
        const unsigned long long ullChID = CLineGenerator::ChannelID(k);
        TPluginUIConfig aSettings[2] = {
            Setting(Lenel::SettingID(Lenel::eChannelPanel), std::to_string(CLineGenerator::PanelOf(k))),
            Setting(Lenel::SettingID(Lenel::eChannelDevice), std::to_string(CLineGenerator::DeviceOf(k)))};
        if (!m_pModel->AddChannel(kDeviceID, ullChID, &channelType) ||
            !m_pModel->SetChannelConfigList(ullChID, aSettings, 2)) {
            strError = "cannot configure channel " + std::to_string(ullChID);
            return false;
        }
    }
    m_usPort = m_Port.Port();
    const TPluginUIConfig port = Setting(Lenel::SettingID(Lenel::eListeningPort), std::to_string(m_usPort));
    if (m_usPort < 1024 || !m_pModel->SetSourceConfigList(&port, 1)) {
        strError = "cannot set the listening port " + std::to_string(m_usPort);
        return false;
    }
    m_pModel->RegisterMetadataCallbackFunc(&CDeliverySink::OnMetadata, &m_Sink);
    m_pModel->RegisterEventCallbackFunc(&CDeliverySink::OnEvent, &m_Sink);
    const TPluginUIConfig delivery = Setting(Lenel::SettingID(Lenel::eDelivery),
                                             m_bAcknowledged ? Lenel::kDeliveryAcknowledged : Lenel::kDeliveryPlain);
    if (!m_pModel->SetSourceConfigList(&delivery, 1)) {
        strError = "cannot set the delivery";
        return false;
    }
    return m_strTlsDir.empty() || ConfigureTls(strError);
}

bool CPluginReader::ConfigureTls(std::string& strError)
{
    const TPluginUIConfig aSettings[4] = {
        Setting(Lenel::SettingID(Lenel::eTlsMode), Lenel::kTlsModeMutual),
        Setting(Lenel::SettingID(Lenel::eTlsCertificate), m_strTlsDir + "/plugin.pem"),
        Setting(Lenel::SettingID(Lenel::eTlsPrivateKey), m_strTlsDir + "/plugin.key"),
        Setting(Lenel::SettingID(Lenel::eTlsCA), m_strTlsDir + "/ca.pem")};
    if (!m_pModel->SetSourceConfigList(aSettings, 4)) {
        strError = "cannot set transport security";
        return false;
    }
    return true;
}

// The order matters: the model is stopped before it is released, and m_fnRelease points into the
// module, so the module has to stay loaded until after that call. Nulling both pointers lets a
// second Close() do nothing.
void CPluginReader::Close()
{
    if (m_pModel != nullptr) {
        m_pModel->Disconnect(true);
        m_pModel->Uninitialize();
        m_fnRelease(m_pModel);
        m_pModel = nullptr;
    }
    if (m_pLibrary != nullptr) {
        dlclose(m_pLibrary);
        m_pLibrary = nullptr;
    }
}

// uiRestoresBefore has to be read before the sender connects. Read later, it could already include
// this connection, and the wait would run into its timeout.
bool CPluginReader::AwaitAccepted(unsigned uiRestoresBefore, std::string& strError)
{
    if (!m_Sink.WaitForRestores(uiRestoresBefore, kAcceptTimeoutMS)) {
        strError = "the plug-in did not report the peer's connection (3601)";
        return false;
    }
    return true;
}

bool CPluginReader::AwaitClosed(unsigned uiLossesBefore, std::string& strError)
{
    if (!m_Sink.WaitForLosses(uiLossesBefore, kAcceptTimeoutMS)) {
        strError = "the plug-in did not report the end of the peer's connection (3600)";
        return false;
    }
    return true;
}

// Success needs the sender's own report, the total deliveries, the total bytes and each channel's
// count to agree. Lines and events are counted separately: the speed is based on ullLines, while
// the host is expected to see only the event lines among them.
bool CPluginReader::Flood(CStreamSender& sender, const CLineBlock& block, uint64_t ullLines, TRunResult& result,
                          std::string& strError, TFloodMemory* pMemory)
{
    const uint64_t ullEvents = block.EventsInFirst(ullLines);
    m_Sink.Reset(ullEvents, 0);
    // Taken before the connection is made, as the starting points for AwaitAccepted() and
    // AwaitClosed().
    const unsigned uiRestores = m_Sink.Restores();
    const unsigned uiLosses = m_Sink.Losses();
    const bool bBegun = m_bAcknowledged ? sender.BeginAcknowledgedFlood(m_usPort, ullLines)
                                        : sender.BeginFlood(m_usPort, ullLines, !m_strTlsDir.empty());
    if (!bBegun) {
        strError = "the sender cannot connect to the plug-in's port";
        return false;
    }
    if (!AwaitAccepted(uiRestores, strError)) {
        return false;
    }
    // Read before any line flows, as the fallback baseline for a flood too short to be sampled.
    const long lStartKiB = CRunProbe::ResidentKiB();
    CRunProbe probe;
    probe.Start();
    sender.Go();
    // The callback samples memory while the wait goes on. A baseline of 0 means not taken yet, so
    // the first sample at or past ullBaselineLines sets it: with a mark of 1000000 and samples at
    // 900000 and 1100000, the second one does. The peak follows every sample.
    const bool bReached = m_Sink.WaitForDeliveries(kStallTimeoutMS, [&](uint64_t ullCount) {
        if (pMemory == nullptr) {
            return;
        }
        const long lNowKiB = CRunProbe::ResidentKiB();
        pMemory->lPeakKiB = std::max(pMemory->lPeakKiB, lNowKiB);
        if (pMemory->lBaselineKiB == 0 && ullCount >= pMemory->ullBaselineLines) {
            pMemory->lBaselineKiB = lNowKiB;
        }
    });
    // Stopped right after the wait, so the time spent on the sender's report and on closing is not
    // charged to the plug-in.
    result = probe.Stop();
    if (!bReached) {
        // The sender may be blocked in a write that nobody reads: do not wait for it.
        strError = "deliveries stalled at " + std::to_string(m_Sink.Deliveries()) + " of " + std::to_string(ullEvents);
        return false;
    }
    result.ullLines = ullLines;
    result.ullBytes = block.BytesOfFirst(ullLines);
    TSendReport report = {};
    // A failed send is not reported here but in the final check, together with the counts.
    const bool bSent = sender.WaitDone(report);
    if (!AwaitClosed(uiLosses, strError)) {
        return false;
    }
    if (pMemory != nullptr) {
        // A flood over before the first sample has only its start to compare with.
        if (pMemory->lBaselineKiB == 0) {
            pMemory->lBaselineKiB = lStartKiB;
            pMemory->ullBaselineLines = 0;
        }
        pMemory->lEndKiB = CRunProbe::ResidentKiB();
        pMemory->lPeakKiB = std::max(pMemory->lPeakKiB, pMemory->lEndKiB);
    }

    // Every line has arrived and the connection is over: the counts are final.
    const std::vector<uint64_t> vExpected = block.ChannelCountsInFirst(ullLines);
    // A delivery the sink counts as stray fails the run even if all the channel counts are right.
    bool bChannelsMatch = m_Sink.StrayDeliveries() == 0;
    for (unsigned k = 0; k < m_uiChannels && k < vExpected.size(); ++k) {
        bChannelsMatch = bChannelsMatch && m_Sink.ChannelDeliveries(k) == vExpected[k];
    }
    const uint64_t ullEventBytes = block.EventBytesInFirst(ullLines);
    if (!bSent || m_Sink.Deliveries() != ullEvents || m_Sink.DeliveredBytes() != ullEventBytes || !bChannelsMatch) {
        strError = "the host received " + std::to_string(m_Sink.Deliveries()) + " deliveries / " +
                   std::to_string(m_Sink.DeliveredBytes()) + " bytes, sent " + std::to_string(ullEvents) +
                   " event lines / " + std::to_string(ullEventBytes) + " bytes" +
                   (bChannelsMatch ? "" : "; per-channel counts differ") + (bSent ? "" : "; the sender failed");
        return false;
    }
    return true;
}

// Unlike in Flood(), every line is expected to be delivered, so ullLines serves as the number of
// deliveries and of latencies alike. vLatencyNs is filled before the last check and may hold an
// incomplete set when the method returns false.
bool CPluginReader::MeasureLatency(CStreamSender& sender, uint64_t ullLines, uint32_t uiRate,
                                   std::vector<double>& vLatencyNs, std::string& strError)
{
    m_Sink.Reset(ullLines, static_cast<unsigned>(ullLines));
    const unsigned uiRestores = m_Sink.Restores();
    const unsigned uiLosses = m_Sink.Losses();
    if (!sender.BeginPaced(m_usPort, ullLines, uiRate)) {
        strError = "the sender cannot connect to the plug-in's port";
        return false;
    }
    if (!AwaitAccepted(uiRestores, strError)) {
        return false;
    }
    sender.Go();
    if (!m_Sink.WaitForDeliveries(kStallTimeoutMS, nullptr)) {
        strError = "latency run: deliveries stalled at " + std::to_string(m_Sink.Deliveries()) + " of " +
                   std::to_string(ullLines);
        return false;
    }
    TSendReport report = {};
    const bool bSent = sender.WaitDone(report);
    if (!AwaitClosed(uiLosses, strError)) {
        return false;
    }
    vLatencyNs = m_Sink.Latencies();
    if (!bSent || m_Sink.Deliveries() != ullLines || vLatencyNs.size() != ullLines) {
        strError = "latency run: the host received " + std::to_string(m_Sink.Deliveries()) + " of " +
                   std::to_string(ullLines) + " lines";
        return false;
    }
    return true;
}

// Times Disconnect(true) and Connect(true) separately while a peer holds a connection. Each
// completed cycle adds one value to both vectors, which keeps them the same length.
bool CPluginReader::MeasureControlPath(CStreamSender& sender, unsigned uiCycles, std::vector<double>& vConnectMs,
                                       std::vector<double>& vDisconnectMs, std::string& strError)
{
    m_Sink.Reset(0, 0);
    if (!sender.BeginHold(m_usPort)) {
        strError = "the sender cannot hold a connection";
        return false;
    }
    uint64_t ullSeen = 0;
    bool bOk = true;
    for (unsigned i = 0; i < uiCycles && bOk; ++i) {
        // The peer's first line of each connection shows that the plug-in is serving it.
        if (!m_Sink.WaitForDeliveriesAbove(ullSeen, kAcceptTimeoutMS)) {
            strError = "the holding peer was not served after Connect(true)";
            bOk = false;
            // Leaves the loop instead of returning, so that EndHold() below still ends the
            // sender's hold.
            break;
        }
        uint64_t ullStartNs = CRunProbe::NowNs();
        bOk = m_pModel->Disconnect(true);
        vDisconnectMs.push_back(ElapsedMS(ullStartNs));
        // Read after the disconnect, so the next wait needs a delivery made after the reconnect.
        // If 1 line was seen before, only a count of 2 or more shows that the new connection is
        // served.
        ullSeen = m_Sink.Deliveries();
        ullStartNs = CRunProbe::NowNs();
        // Connect is skipped when Disconnect failed, and the loop condition then ends the cycles.
        bOk = bOk && m_pModel->Connect(true);
        vConnectMs.push_back(ElapsedMS(ullStartNs));
        if (!bOk) {
            strError = "Disconnect(true) or Connect(true) failed";
        }
    }
    TSendReport report = {};
    sender.EndHold(report);
    return bOk;
}
