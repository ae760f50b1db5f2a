// Internal: `aclhost serve`'s web console: an HTTP server for the page and its JSON API.
#ifndef TOOLS_ACLHOST_CONSOLE_WEB_CONSOLE_H
#define TOOLS_ACLHOST_CONSOLE_WEB_CONSOLE_H

#include "aclhost/console/ChangeReport.h"
#include "aclhost/console/ConsoleSession.h"
#include "aclhost/console/GatedServer.h"
#include "aclhost/console/LiveFeed.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Listens on loopback unless told another address; on any other address every request of the
// API must carry a random token (the page takes it from the query of the first visit and keeps it
// in the tab's storage, which is its own origin's, port included; it sends it in a header, and in
// the query of the stream). The browser never sends the token by itself, so no other service of
// the host, another console included, ever receives it; the page's files are public. A request that
// changes something must come from the console's own origin and carry JSON, so another site's
// page cannot post to it; on loopback the Host header must name loopback too, so a name that
// another site rebinds to 127.0.0.1 gets nothing. The page shows every text from the peer or the
// plug-in as text. The live stream is a sample (CLiveFeed) sent four times a second.
class CWebConsole {
public:
    static constexpr int kDefaultPort = 8080;
    static constexpr int kMaxStreams = 8;

    // strAddress:iPort, where iPort 0 takes any free port; with bNextFree a taken port is
    // followed by the next ones. jPlugin: the plug-in's description (CPluginDescription).
    CWebConsole(CConsoleSession& session, const CLiveFeed& feed, nlohmann::ordered_json jPlugin);
    ~CWebConsole();
    CWebConsole(const CWebConsole&) = delete;
    CWebConsole& operator=(const CWebConsole&) = delete;

    // Binds and starts serving; returns the URLs to open: one, or on all addresses (0.0.0.0,
    // ::) this machine's name and each of its addresses. Throws std::runtime_error when no port
    // can be had.
    std::vector<std::string> Start(const std::string& strAddress, int iPort, bool bNextFree);
    void Stop();

    static bool IsLoopback(const std::string& strAddress);
    static bool IsAllAddresses(const std::string& strAddress);

private:
    void Route();
    // Before the server reads anything: the Host header and the token.
    CRequestGate::T_VERDICT Check(const CRequestHead& head) const;
    httplib::Server::HandlerResponse Admit(const httplib::Request& request, httplib::Response& response) const;
    void Stream(const httplib::Request& request, httplib::Response& response);
    void Change(const std::string& strPattern, bool bDelete,
                std::function<nlohmann::ordered_json(const httplib::Request&)> fnChange);
    // Each change on standard error, with the address it came from.
    void SayChanges(const std::string& strFrom, const nlohmann::ordered_json& jBefore,
                    const nlohmann::ordered_json& jAfter) const;

    CConsoleSession& m_session;
    const CLiveFeed& m_feed;
    nlohmann::ordered_json m_jPlugin;
    CChangeReport m_report;
    std::mutex m_mtxChange;
    CGatedServer m_server;
    std::thread m_thServer;
    bool m_bLoopback = true;
    std::string m_strToken;  // empty on loopback
    std::atomic<int> m_iStreams{0};
    std::mutex m_mtxStop;
    std::condition_variable m_cvStop;
    bool m_bStopping = false;
};

#endif
