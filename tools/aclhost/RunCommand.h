// Internal: `aclhost run`: configures a model, connects it and prints what it delivers until a signal.
#ifndef TOOLS_ACLHOST_RUN_COMMAND_H
#define TOOLS_ACLHOST_RUN_COMMAND_H

#include "aclhost/DeliveryStats.h"
#include "aclhost/HostConfig.h"
#include "aclhost/ListenReport.h"
#include "aclhost/OutputSink.h"
#include "aclhost/PluginLibrary.h"
#include "aclhost/PropertyCatalog.h"
#include "aclhost/console/ConsoleSession.h"
#include "aclhost/console/LiveFeed.h"
#include "aclhost/console/WebConsole.h"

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
    bool bServe = false;                 // `serve`: the web console as well
    std::string strHttp;                 // ADDRESS:PORT of the console; empty: loopback, 8080 or the next free
};

// The host's calling order: settings and channels, both callbacks, Initialize, Connect; on
// SIGINT, SIGTERM or SIGHUP Disconnect, Uninitialize and the model's release. Nothing listens before
// every setting has been accepted. `serve` runs the same model with the web console beside it.
class CRunCommand {
public:
    CRunCommand(const T_RUN_OPTIONS& options, FILE* pOut, FILE* pErr);
    ~CRunCommand();
    CRunCommand(const CRunCommand&) = delete;
    CRunCommand& operator=(const CRunCommand&) = delete;
    // 0 after a signal, 1 when a setting was rejected; throws std::runtime_error on other faults,
    // among them deliveries that standard output did not take (its reader gone, or blocked at the stop).
    int Run();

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
    void StartConsole();
    void Shutdown();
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
    std::pair<std::string, int> m_httpAddress{"127.0.0.1", CWebConsole::kDefaultPort};
    std::unique_ptr<CLiveFeed> m_pFeed;
    std::unique_ptr<CConsoleSession> m_pSession;
    std::unique_ptr<CWebConsole> m_pConsole;
};

#endif
