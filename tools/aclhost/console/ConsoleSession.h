// Internal: what the web console does to the running model: settings, channels, connection.
#ifndef TOOLS_ACLHOST_CONSOLE_CONSOLE_SESSION_H
#define TOOLS_ACLHOST_CONSOLE_CONSOLE_SESSION_H

#include "MetadataModelBase/IPluginModel.h"
#include "aclhost/DeliveryStats.h"
#include "aclhost/HostConfig.h"
#include "aclhost/OutputSink.h"
#include "aclhost/PropertyCatalog.h"
#include "aclhost/SettingsApplier.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <string>

// The console's requests come on the HTTP server's threads; one lock takes them one at a time,
// so the model sees the host's calls in an order a single host thread could have made them.
// Every answer is a JSON object; a request that changes something answers with "ok", the
// rejections (one text each, and the refused values with the field they belong to) and the
// state afterwards. With a save path, the settings are written to it as `run` reads them each
// time a request changes them, and only then.
class CConsoleSession {
public:
    // effective: the settings the model was started with (the host's channel names come from it).
    CConsoleSession(IPluginModel2& model, COutputSink& sink, CDeliveryStats& stats, const CHostConfig& effective,
                    std::string strSavePath);

    nlohmann::ordered_json State();
    // Status and counters, without waiting for a request in progress.
    nlohmann::ordered_json Counters() const;
    // jValues: {"UID": "value", ...}; values may be texts, whole numbers or true/false.
    nlohmann::ordered_json ApplySource(const nlohmann::ordered_json& jValues);
    nlohmann::ordered_json ApplyChannel(unsigned long long ullChID, const nlohmann::ordered_json& jValues);
    // jChannel: {"id": "N", "name": "...", "plugin_id": "...", "settings": {...}}; the ID as a
    // text, since a page's numbers lose digits above 2^53, or as a whole number.
    nlohmann::ordered_json AddChannel(const nlohmann::ordered_json& jChannel);
    nlohmann::ordered_json DeleteChannel(unsigned long long ullChID);
    nlohmann::ordered_json Connect();
    nlohmann::ordered_json Disconnect();

    // A channel ID as the console's routes and page send it: decimal digits of an unsigned 64-bit
    // number. Throws std::invalid_argument with the reason.
    static unsigned long long ReadChannelID(const std::string& strID);

private:
    nlohmann::ordered_json StateLocked();
    nlohmann::ordered_json Answer(const CSettingsApplier& applier);
    nlohmann::ordered_json Accepted();
    nlohmann::ordered_json Refusal(const std::string& strWhy);
    // An Add refused whole: the model holds no such channel afterwards.
    nlohmann::ordered_json NotAdded(const CSettingsApplier& applier, unsigned long long ullChID);
    // After an accepted change: the output's channel order and names, and the file.
    void Commit();

    std::mutex m_mtxModel;
    IPluginModel2& m_model;
    COutputSink& m_sink;
    CDeliveryStats& m_stats;
    CPropertyCatalog m_catalog;
    CHostConfig m_effective;
    std::string m_strSavePath;
    std::string m_strListeningPort;  // the port of the last Connect
};

#endif
