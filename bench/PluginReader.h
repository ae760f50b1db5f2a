// Internal: CPluginReader (reader B), a minimal host of the plug-in: it loads the built module,
// configures one channel per panel/device pair of the generated lines, listens through the
// plug-in and lets the sender flood it. It also measures the latency at a low rate and the
// control path (Connect and Disconnect with a peer connected).
#ifndef BENCH_PLUGIN_READER_H
#define BENCH_PLUGIN_READER_H

#include <cstdint>
#include <string>
#include <vector>

#include "MetadataModelBase/IPluginModel.h"
#include "bench/DeliverySink.h"
#include "bench/LineBlock.h"
#include "bench/ReservedPort.h"
#include "bench/RunStats.h"
#include "bench/StreamSender.h"

// Resident memory during a long flood: taken once ullBaselineLines have arrived, and at the end.
struct TFloodMemory {
    uint64_t ullBaselineLines = 0;
    long lBaselineKiB = 0;
    long lEndKiB = 0;
    long lPeakKiB = 0;
};

class CPluginReader {
public:
    // With strTlsDir, transport security in "mutual" mode with ca.pem, plugin.pem and plugin.key
    // of that folder; the sender then floods over TLS. With bAcknowledged, Delivery
    // "acknowledged"; the sender then floods an acknowledged stream.
    CPluginReader(const std::string& strPluginPath, unsigned uiChannels, const std::string& strTlsDir = std::string(),
                  bool bAcknowledged = false);
    ~CPluginReader();

    CPluginReader(const CPluginReader&) = delete;
    CPluginReader& operator=(const CPluginReader&) = delete;

    // Loads the module, creates and configures the model, Initialize and Connect(true).
    bool Open(std::string& strError);
    // Disconnect(true), Uninitialize, release the model and unload the module.
    void Close();

    // One flood; the host must see every event line once, on its channel. pMemory, when given,
    // is filled in while the flood runs.
    bool Flood(CStreamSender& sender, const CLineBlock& block, uint64_t ullLines, TRunResult& result,
               std::string& strError, TFloodMemory* pMemory = nullptr);
    // ullLines timestamped lines at uiRate a second; the latency of each, in nanoseconds.
    bool MeasureLatency(CStreamSender& sender, uint64_t ullLines, uint32_t uiRate, std::vector<double>& vLatencyNs,
                        std::string& strError);
    // uiCycles times: wait until the holding peer is served, Disconnect(true), Connect(true).
    bool MeasureControlPath(CStreamSender& sender, unsigned uiCycles, std::vector<double>& vConnectMs,
                            std::vector<double>& vDisconnectMs, std::string& strError);

private:
    bool Configure(std::string& strError);
    // Connects the sender's stream and waits until the plug-in has accepted it.
    bool AwaitAccepted(unsigned uiRestoresBefore, std::string& strError);
    // The connection's end as the plug-in reports it.
    bool AwaitClosed(unsigned uiLossesBefore, std::string& strError);

    bool ConfigureTls(std::string& strError);

    std::string m_strPluginPath;
    std::string m_strTlsDir;
    bool m_bAcknowledged;
    unsigned m_uiChannels;
    void* m_pLibrary;
    fnReleasePluginModel m_fnRelease;
    IPluginModel2* m_pModel;
    // Held while the model may listen, so that nothing else is handed the port meanwhile.
    CReservedPort m_Port;
    uint16_t m_usPort;
    CDeliverySink m_Sink;
};

#endif
