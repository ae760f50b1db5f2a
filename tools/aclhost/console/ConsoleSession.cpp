#include "aclhost/console/ConsoleSession.h"

#include "aclhost/HostText.h"

#include <climits>
#include <stdexcept>

using nlohmann::ordered_json;

namespace {

std::vector<T_HOST_SETTING> ToSettings(const ordered_json& jValues)
{
    if (!jValues.is_object()) {
        throw std::invalid_argument("expected an object of setting identifiers and values");
    }
    // The settings file's rules for a value apply here too.
    ordered_json jDoc = {{"source", jValues}};
    return CHostConfig::FromJson(jDoc).GetSource();
}

}  // namespace

CConsoleSession::CConsoleSession(IPluginModel2& model, COutputSink& sink, CDeliveryStats& stats,
                                 const CHostConfig& effective, std::string strSavePath)
    : m_model(model),
      m_sink(sink),
      m_stats(stats),
      m_catalog(CPropertyCatalog::Read(model)),
      m_effective(effective),
      m_strSavePath(std::move(strSavePath)),
      m_strListeningPort(FindSettingValue(effective.GetSource(), m_catalog.FindPortSetting()))
{
}

ordered_json CConsoleSession::Counters() const
{
    CDeliveryStats::T_STATS_SNAPSHOT counts = m_stats.Snapshot();
    return {{"status", HostText::StatusName(m_model)},
            {"lines", counts.ullLines},
            {"deliveries", counts.ullDeliveries},
            {"events", counts.ullEvents},
            {"dropped", m_sink.GetDropped()}};
}

ordered_json CConsoleSession::State()
{
    std::lock_guard<std::mutex> lock(m_mtxModel);
    return StateLocked();
}

ordered_json CConsoleSession::StateLocked()
{
    CSettingsApplier applier(m_model, m_catalog);
    m_effective = applier.ReadBack(m_effective);
    ordered_json jChannels = ordered_json::array();
    for (const T_HOST_CHANNEL& channel : m_effective.GetChannels()) {
        jChannels.push_back({{"id", std::to_string(channel.ullID)},
                             {"name", channel.strName},
                             {"plugin_id", channel.strPluginID},
                             {"settings", SettingsToJson(channel.vSettings)}});
    }
    return {{"status", HostText::StatusName(m_model)},
            {"listening_port", m_strListeningPort},
            {"configured_port", FindSettingValue(m_effective.GetSource(), m_catalog.FindPortSetting())},
            {"device_id", m_effective.GetDeviceID()},
            {"source", SettingsToJson(m_effective.GetSource())},
            {"channels", jChannels},
            {"saving_to", m_strSavePath}};
}

ordered_json CConsoleSession::Answer(const CSettingsApplier& applier)
{
    ordered_json jRejected = ordered_json::array();
    for (const T_REJECTED_VALUE& value : applier.GetRejectedValues()) {
        jRejected.push_back({{"scope", value.strScope},
                             {"uid", value.strID},
                             {"value", value.strValue},
                             {"accepted", value.strAccepted},
                             {"message", value.strMessage}});
    }
    Commit();
    return {{"ok", applier.GetRejections().empty()},
            {"errors", applier.GetRejections()},
            {"rejected", jRejected},
            {"state", StateLocked()}};
}

ordered_json CConsoleSession::Accepted()
{
    return {{"ok", true}, {"errors", ordered_json::array()}, {"rejected", ordered_json::array()},
            {"state", StateLocked()}};
}

ordered_json CConsoleSession::Refusal(const std::string& strWhy)
{
    return {{"ok", false}, {"errors", {strWhy}}, {"rejected", ordered_json::array()}, {"state", StateLocked()}};
}

void CConsoleSession::Commit()
{
    CSettingsApplier applier(m_model, m_catalog);
    const ordered_json jBefore = m_effective.ToJson();
    m_effective = applier.ReadBack(m_effective);
    std::vector<unsigned long long> vOrder;
    for (const T_HOST_CHANNEL& channel : m_effective.GetChannels()) {
        vOrder.push_back(channel.ullID);
        m_sink.SetChannelName(channel.ullID, channel.strName);
    }
    m_stats.SetChannelOrder(vOrder);
    // The file follows the model's settings: a request refused whole leaves it as it was.
    if (!m_strSavePath.empty() && m_effective.ToJson() != jBefore) {
        m_effective.Save(m_strSavePath);
    }
}

ordered_json CConsoleSession::ApplySource(const ordered_json& jValues)
{
    std::vector<T_HOST_SETTING> vSettings = ToSettings(jValues);
    std::lock_guard<std::mutex> lock(m_mtxModel);
    CSettingsApplier applier(m_model, m_catalog);
    applier.ApplySource(vSettings);
    return Answer(applier);
}

ordered_json CConsoleSession::ApplyChannel(unsigned long long ullChID, const ordered_json& jValues)
{
    std::vector<T_HOST_SETTING> vSettings = ToSettings(jValues);
    std::lock_guard<std::mutex> lock(m_mtxModel);
    TPluginID pluginID{};
    if (!m_model.GetChannelPluginID(ullChID, &pluginID)) {
        return Refusal("channel " + std::to_string(ullChID) + ": no such channel");
    }
    CSettingsApplier applier(m_model, m_catalog);
    applier.ApplyChannelValues(ullChID, HostText::ReadText(pluginID.sPluginID), vSettings);
    return Answer(applier);
}

unsigned long long CConsoleSession::ReadChannelID(const std::string& strID)
{
    const char* sRange = "a whole number from 0 to 18446744073709551615";
    if (strID.empty()) {
        throw std::invalid_argument(std::string("the channel ID is empty: enter ") + sRange);
    }
    unsigned long long ullID = 0;
    if (HostText::ReadDecimal(strID, ULLONG_MAX, ullID) != HostText::eDecimalValid) {
        throw std::invalid_argument("the channel ID \"" + strID + "\" is not " + sRange);
    }
    return ullID;
}

ordered_json CConsoleSession::AddChannel(const ordered_json& jChannel)
{
    ordered_json jWithID = jChannel;
    if (jWithID.is_object() && jWithID.value("id", ordered_json()).is_string()) {
        try {
            jWithID["id"] = ReadChannelID(jWithID["id"].get<std::string>());
        } catch (const std::invalid_argument& e) {
            std::lock_guard<std::mutex> lock(m_mtxModel);
            return Refusal(e.what());
        }
    }
    // The settings file's reader checks the ID, the name and the values.
    ordered_json jDoc = {{"channels", ordered_json::array({jWithID})}};
    T_HOST_CHANNEL channel = CHostConfig::FromJson(jDoc).GetChannels().front();
    std::lock_guard<std::mutex> lock(m_mtxModel);
    CSettingsApplier applier(m_model, m_catalog);
    std::string strPluginID = channel.strPluginID;
    if (strPluginID.empty() && !applier.GetChannelTypes().empty()) {
        strPluginID = applier.GetChannelTypes().front();
    }
    if (!applier.CheckNewChannelValues(channel.ullID, strPluginID, channel.vSettings) ||
        !applier.AddChannel(channel, strPluginID)) {
        return NotAdded(applier, channel.ullID);
    }
    applier.ApplyChannelValues(channel.ullID, strPluginID, channel.vSettings);
    if (!applier.GetRejections().empty()) {
        // The plug-in refused a value that the host's check let through: the channel goes again,
        // so that none is left receiving another door's lines.
        m_model.DeleteChannel(m_effective.GetDeviceID(), channel.ullID);
        return NotAdded(applier, channel.ullID);
    }
    std::vector<T_HOST_CHANNEL> vChannels = m_effective.GetChannels();
    channel.strPluginID = strPluginID;
    vChannels.push_back(channel);
    m_effective.SetChannels(vChannels);
    return Answer(applier);
}

ordered_json CConsoleSession::NotAdded(const CSettingsApplier& applier, unsigned long long ullChID)
{
    ordered_json jAnswer = Answer(applier);
    jAnswer["ok"] = false;
    jAnswer["errors"].insert(jAnswer["errors"].begin(), "channel " + std::to_string(ullChID) + " was not added");
    return jAnswer;
}

ordered_json CConsoleSession::DeleteChannel(unsigned long long ullChID)
{
    std::lock_guard<std::mutex> lock(m_mtxModel);
    if (!m_model.DeleteChannel(m_effective.GetDeviceID(), ullChID)) {
        return Refusal("channel " + std::to_string(ullChID) + ": the plug-in refused to delete it" +
                       HostText::LastError(m_model));
    }
    Commit();
    return Accepted();
}

ordered_json CConsoleSession::Connect()
{
    std::lock_guard<std::mutex> lock(m_mtxModel);
    // A changed port takes effect when a disconnected model connects; a connected one keeps
    // listening where it is.
    if (HostText::StatusName(m_model) == "disconnected") {
        m_strListeningPort =
            FindSettingValue(CSettingsApplier(m_model, m_catalog).ReadSourceList(), m_catalog.FindPortSetting());
    }
    if (!m_model.Connect(true)) {
        return Refusal("the plug-in refused Connect" + HostText::LastError(m_model));
    }
    return Accepted();
}

ordered_json CConsoleSession::Disconnect()
{
    std::lock_guard<std::mutex> lock(m_mtxModel);
    // A delivery waiting for room in the output holds the receiver thread that Disconnect waits for.
    m_sink.ReleaseWaiting();
    bool bDone = m_model.Disconnect(true);
    m_sink.RestoreWaiting();
    if (!bDone) {
        return Refusal("the plug-in refused Disconnect" + HostText::LastError(m_model));
    }
    return Accepted();
}
