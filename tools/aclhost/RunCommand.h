// Internal: `aclhost run`: configures a model, connects it and prints what it delivers until a
// signal; the ground that `serve` builds on.
#ifndef TOOLS_ACLHOST_RUN_COMMAND_H
#define TOOLS_ACLHOST_RUN_COMMAND_H

#include "aclhost/DeliveryStats.h"
#include "aclhost/HostConfig.h"
#include "aclhost/ListenReport.h"
#include "aclhost/OutputSink.h"
#include "aclhost/PluginLibrary.h"
#include "aclhost/PropertyCatalog.h"

#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct T_RUN_OPTIONS {
    std::string strLibrary;
    std::string strConfig;
    std::string strPort;                 // empty: as configured
    bool bDeviceID = false;
    unsigned long long ullDeviceID = 0;
    std::vector<std::string> vChannels;  // ID=PANEL:DEVICE
    bool bJson = false;
    unsigned int uiStatsSeconds = 0;     // 0: no status lines
    bool bSave = false;
    bool bDropWhenFull = false;          // drop and count deliveries when the output queue is full
    bool bQuiet = false;                 // count deliveries, print only events
};

// The host's calling order: settings and channels, both callbacks, Initialize, Connect; on
// SIGINT, SIGTERM or SIGHUP Disconnect, Uninitialize and the model's release. Nothing listens before
// every setting has been accepted. A command built over it (serve) adds what runs beside the
// model through the hooks below; its destructor must shut down first, since the model calls the
// hooks until it is released.
class CRunCommand {
public:
    CRunCommand(const T_RUN_OPTIONS& options, FILE* pOut, FILE* pErr);
    virtual ~CRunCommand();
    CRunCommand(const CRunCommand&) = delete;
    CRunCommand& operator=(const CRunCommand&) = delete;
    // 0 after a signal, 1 when a setting was rejected; throws std::runtime_error on other faults,
    // among them deliveries that standard output did not take (its reader gone, or blocked at the stop).
    int Run();

protected:
    // Before anything is loaded: options the command adds, checked early as usage errors.
    virtual void CheckOptions() {}
    // Whether --save writes the settings once they are accepted (run) or leaves that to later.
    virtual bool SavesAtStart() const { return m_options.bSave; }
    // Once the model is connected; and first at the shutdown, before the model goes.
    virtual void StartBeside() {}
    virtual void StopBeside() {}
    // On the plug-in's threads, after the delivery or event has been counted.
    virtual void OnDelivery(unsigned long long, const char*, int) {}
    virtual void OnConnectionEvent(unsigned int) {}
    // Idempotent.
    void Shutdown();

    const T_RUN_OPTIONS& Options() const { return m_options; }
    FILE* ErrorStream() const { return m_pErr; }
    CPluginLibrary& Library() const { return *m_pLibrary; }
    IPluginModel2& Model() const { return *m_pModel; }
    COutputSink& Sink() const { return *m_pSink; }
    CDeliveryStats& Stats() const { return *m_pStats; }
    const CHostConfig& Effective() const { return m_effective; }

private:
    static void OnMetadata(unsigned long long ullDeviceID, unsigned long long ullChID, const char* sMetadata,
                           int iMetadataLen, void* pData);
    static void OnEvent(unsigned long long ullDeviceID, unsigned int uiEventID, void* pData);

    CHostConfig BuildConfig() const;
    void ApplyShortOptions(CHostConfig& config) const;
    // False when a setting was rejected; each rejection is named on the error stream.
    bool ApplySettings(const CHostConfig& config);
    void StartOutput();
    void Connect();
    void PrintSummary(int iSignal) const;
    void RequireAllWritten() const;

    T_RUN_OPTIONS m_options;
    FILE* m_pOut;
    FILE* m_pErr;
    std::unique_ptr<CPluginLibrary> m_pLibrary;
    CPluginLibrary::ModelPtr m_pModel;
    bool m_bInitialized = false;
    CPropertyCatalog m_catalog;  // the plug-in's pages, read once the model exists
    CHostConfig m_effective;
    std::unique_ptr<COutputSink> m_pSink;
    std::unique_ptr<CListenReport> m_pListenReport;
    std::unique_ptr<CDeliveryStats> m_pStats;
};

#endif
