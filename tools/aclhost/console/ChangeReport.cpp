#include "aclhost/console/ChangeReport.h"

using nlohmann::ordered_json;

namespace {

const ordered_json kNoPage = ordered_json::array();
const ordered_json kNoSettings = ordered_json::object();

const ordered_json* FindItem(const ordered_json& jPage, const std::string& strUID)
{
    for (const ordered_json& jItem : jPage) {
        if (jItem.value("uid", std::string()) == strUID) {
            return &jItem;
        }
    }
    return nullptr;
}

const ordered_json* FindChannel(const ordered_json& jChannels, const std::string& strID)
{
    for (const ordered_json& jChannel : jChannels) {
        if (jChannel.value("id", std::string()) == strID) {
            return &jChannel;
        }
    }
    return nullptr;
}

// A value as it stands in the state, quoted; a setting that was not there as "(none)".
std::string Shown(const ordered_json& jValue)
{
    return jValue.is_null() ? "(none)" : jValue.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

const ordered_json& Settings(const ordered_json& jChannel)
{
    return jChannel.contains("settings") ? jChannel.at("settings") : kNoSettings;
}

}  // namespace

CChangeReport::CChangeReport(const ordered_json& jPlugin)
    : m_jSourcePage(jPlugin.value("source_page", ordered_json::array())),
      m_jChannelPages(jPlugin.value("channel_pages", ordered_json::array()))
{
}

const ordered_json& CChangeReport::ChannelPage(const std::string& strPluginID) const
{
    for (const ordered_json& jPage : m_jChannelPages) {
        if (jPage.value("plugin_id", std::string()) == strPluginID && jPage.contains("items")) {
            return jPage.at("items");
        }
    }
    return kNoPage;
}

std::string CChangeReport::SettingChange(const ordered_json& jPage, const std::string& strUID, const ordered_json& jOld,
                                         const ordered_json& jNew) const
{
    if (jOld == jNew) {
        return std::string();
    }
    const ordered_json* pItem = FindItem(jPage, strUID);
    const std::string strName = pItem ? strUID + " (" + pItem->value("caption", std::string()) + ")" : strUID;
    if (pItem && pItem->value("password", false)) {
        return strName + ": changed (a masked value, not shown)";
    }
    return strName + ": " + Shown(jOld) + " -> " + Shown(jNew);
}

std::vector<std::string> CChangeReport::Describe(const ordered_json& jBefore, const ordered_json& jAfter) const
{
    std::vector<std::string> vLines;
    const std::string strOldStatus = jBefore.value("status", std::string());
    const std::string strNewStatus = jAfter.value("status", std::string());
    if (strOldStatus != strNewStatus) {
        vLines.push_back("connection: " + strOldStatus + " -> " + strNewStatus);
    }
    const ordered_json& jOld = jBefore.contains("source") ? jBefore.at("source") : kNoSettings;
    const ordered_json& jNew = jAfter.contains("source") ? jAfter.at("source") : kNoSettings;
    for (const auto& item : jNew.items()) {
        const std::string strLine =
            SettingChange(m_jSourcePage, item.key(), jOld.value(item.key(), ordered_json()), item.value());
        if (!strLine.empty()) {
            vLines.push_back("source " + strLine);
        }
    }
    DescribeChannels(jBefore, jAfter, vLines);
    return vLines;
}

void CChangeReport::DescribeChannels(const ordered_json& jBefore, const ordered_json& jAfter,
                                     std::vector<std::string>& vLines) const
{
    const ordered_json jOld = jBefore.value("channels", ordered_json::array());
    const ordered_json jNew = jAfter.value("channels", ordered_json::array());
    for (const ordered_json& jChannel : jOld) {
        if (FindChannel(jNew, jChannel.value("id", std::string())) == nullptr) {
            vLines.push_back("channel " + jChannel.value("id", std::string()) + " deleted");
        }
    }
    for (const ordered_json& jChannel : jNew) {
        const std::string strID = jChannel.value("id", std::string());
        const ordered_json* pOld = FindChannel(jOld, strID);
        if (pOld == nullptr) {
            vLines.push_back("channel " + strID + " added (" + jChannel.value("plugin_id", std::string()) + ", name " +
                             Shown(jChannel.value("name", ordered_json())) + ")");
        }
        const ordered_json& jPage = ChannelPage(jChannel.value("plugin_id", std::string()));
        const ordered_json& jOldSettings = pOld ? Settings(*pOld) : kNoSettings;
        for (const auto& item : Settings(jChannel).items()) {
            const std::string strLine =
                SettingChange(jPage, item.key(), jOldSettings.value(item.key(), ordered_json()), item.value());
            if (!strLine.empty()) {
                vLines.push_back("channel " + strID + " " + strLine);
            }
        }
    }
}
