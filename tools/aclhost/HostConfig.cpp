#include "aclhost/HostConfig.h"

#include "aclhost/DuplicateKeys.h"
#include "aclhost/HostText.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>

using nlohmann::ordered_json;

namespace {

void ReplaceOrAppend(std::vector<T_HOST_SETTING>& vSettings, const T_HOST_SETTING& setting)
{
    for (T_HOST_SETTING& existing : vSettings) {
        if (existing.strID == setting.strID) {
            existing.strValue = setting.strValue;
            return;
        }
    }
    vSettings.push_back(setting);
}

std::string ValueText(const ordered_json& jValue, const std::string& strWhere)
{
    if (jValue.is_string()) {
        return jValue.get<std::string>();
    }
    if (jValue.is_number_unsigned()) {
        return std::to_string(jValue.get<unsigned long long>());
    }
    if (jValue.is_number_integer()) {
        return std::to_string(jValue.get<long long>());
    }
    if (jValue.is_boolean()) {
        return jValue.get<bool>() ? "true" : "false";
    }
    throw std::runtime_error(strWhere + ": the value must be a text, a whole number or true/false");
}

const std::vector<std::string> kDocumentKeys = {"device_id", "source", "channels"};
const std::vector<std::string> kChannelKeys = {"id", "name", "plugin_id", "settings"};

// A misspelt key would otherwise be skipped, and a saved file would then lose it. Each unknown
// key adds a fault to vFaults, so that all of them are named at once.
void FindUnknownKeys(const ordered_json& jObject, const std::vector<std::string>& vKnown, const std::string& strWhere,
                     std::vector<std::string>& vFaults)
{
    for (const auto& item : jObject.items()) {
        if (std::find(vKnown.begin(), vKnown.end(), item.key()) == vKnown.end()) {
            vFaults.push_back("unknown key \"" + item.key() + "\" " + strWhere + " (did you mean \"" +
                              HostText::FindNearest(item.key(), vKnown) + "\"?)");
        }
    }
}

unsigned long long ReadID(const ordered_json& jValue, const std::string& strWhere)
{
    if (!jValue.is_number_unsigned()) {
        throw std::runtime_error(strWhere + " must be a whole number from 0 to 18446744073709551615");
    }
    return jValue.get<unsigned long long>();
}

std::vector<T_HOST_SETTING> ReadSettings(const ordered_json& jSettings, const std::string& strWhere)
{
    if (!jSettings.is_object()) {
        throw std::runtime_error(strWhere + " must be an object of setting identifiers and values");
    }
    std::vector<T_HOST_SETTING> vSettings;
    for (const auto& item : jSettings.items()) {
        vSettings.push_back({item.key(), ValueText(item.value(), strWhere + "." + item.key())});
    }
    return vSettings;
}

std::string ReadOptionalText(const ordered_json& jChannel, const char* sKey, const std::string& strWhere)
{
    if (!jChannel.contains(sKey)) {
        return std::string();
    }
    const ordered_json& jValue = jChannel.at(sKey);
    if (!jValue.is_string()) {
        throw std::runtime_error(strWhere + "." + sKey + " must be a text");
    }
    return jValue.get<std::string>();
}

T_HOST_CHANNEL ReadChannel(const ordered_json& jChannel, const std::string& strWhere)
{
    if (!jChannel.is_object() || !jChannel.contains("id")) {
        throw std::runtime_error(strWhere + " must be an object with an \"id\"");
    }
    T_HOST_CHANNEL channel;
    channel.ullID = ReadID(jChannel.at("id"), strWhere + ".id");
    channel.strPluginID = ReadOptionalText(jChannel, "plugin_id", strWhere);
    channel.strName = ReadOptionalText(jChannel, "name", strWhere);
    if (jChannel.contains("settings")) {
        channel.vSettings = ReadSettings(jChannel.at("settings"), strWhere + ".settings");
    }
    return channel;
}

// The whole file, or why not: a folder opens as a stream and fails only once read, and a stream
// keeps the system's reason to itself.
std::string ReadSettingsText(const std::string& strPath)
{
    struct stat status;
    if (stat(strPath.c_str(), &status) != 0) {
        const int iError = errno;
        throw std::runtime_error(
            "config " + strPath +
            (iError == ENOENT ? ": does not exist" : ": cannot be read: " + std::string(std::strerror(iError))));
    }
    if (S_ISDIR(status.st_mode)) {
        throw std::runtime_error("config " + strPath + ": is a folder");
    }
    std::unique_ptr<FILE, int (*)(FILE*)> pFile(std::fopen(strPath.c_str(), "r"), &std::fclose);
    if (!pFile) {
        throw std::runtime_error("config " + strPath + ": cannot be read: " + std::strerror(errno));
    }
    std::string strText;
    char sBlock[4096];
    std::size_t uiRead = 0;
    while ((uiRead = std::fread(sBlock, 1, sizeof sBlock, pFile.get())) > 0) {
        strText.append(sBlock, uiRead);
    }
    if (std::ferror(pFile.get())) {
        throw std::runtime_error("config " + strPath + ": cannot be read: " + std::strerror(errno));
    }
    // The JSON parser takes a zero byte for the text's end, so what follows one would go unread.
    const std::size_t uiZero = strText.find('\0');
    if (uiZero != std::string::npos) {
        throw std::runtime_error("config " + strPath + ": holds a zero byte at offset " + std::to_string(uiZero) +
                                 ": a settings file is text");
    }
    return strText;
}

}  // namespace

CHostConfig CHostConfig::Load(const std::string& strPath)
{
    const std::string strText = ReadSettingsText(strPath);
    ordered_json jDoc;
    try {
        jDoc = ordered_json::parse(strText);
    } catch (const ordered_json::parse_error& e) {
        throw std::runtime_error("config " + strPath + ": not valid JSON: " + e.what());
    }
    const std::vector<std::string> vRepeated = CDuplicateKeys::Find(strText);
    if (!vRepeated.empty()) {
        throw std::runtime_error("config " + strPath + ": " + HostText::Join(vRepeated, "; "));
    }
    try {
        return FromJson(jDoc);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error("config " + strPath + ": " + e.what());
    }
}

CHostConfig CHostConfig::FromJson(const ordered_json& jDoc)
{
    if (!jDoc.is_object()) {
        throw std::runtime_error("the document must be a JSON object");
    }
    std::vector<std::string> vUnknownKeys;
    FindUnknownKeys(jDoc, kDocumentKeys, "at the top level", vUnknownKeys);
    CHostConfig config;
    if (jDoc.contains("device_id")) {
        config.m_ullDeviceID = ReadID(jDoc.at("device_id"), "device_id");
    }
    if (jDoc.contains("source")) {
        config.m_vSource = ReadSettings(jDoc.at("source"), "source");
    }
    const ordered_json jChannels = jDoc.contains("channels") ? jDoc.at("channels") : ordered_json::array();
    if (!jChannels.is_array()) {
        throw std::runtime_error("channels must be an array");
    }
    std::set<unsigned long long> setIDs;
    for (std::size_t i = 0; i < jChannels.size(); ++i) {
        const std::string strWhere = "channels[" + std::to_string(i) + "]";
        T_HOST_CHANNEL channel = ReadChannel(jChannels[i], strWhere);
        FindUnknownKeys(jChannels[i], kChannelKeys, "in " + strWhere, vUnknownKeys);
        if (!setIDs.insert(channel.ullID).second) {
            throw std::runtime_error("channel ID " + std::to_string(channel.ullID) + " is listed twice");
        }
        config.m_vChannels.push_back(channel);
    }
    if (!vUnknownKeys.empty()) {
        throw std::runtime_error(HostText::Join(vUnknownKeys, "; "));
    }
    return config;
}

ordered_json CHostConfig::ToJson() const
{
    ordered_json jDoc;
    jDoc["device_id"] = m_ullDeviceID;
    jDoc["source"] = SettingsToJson(m_vSource);
    jDoc["channels"] = ordered_json::array();
    for (const T_HOST_CHANNEL& channel : m_vChannels) {
        ordered_json jChannel;
        jChannel["id"] = channel.ullID;
        if (!channel.strName.empty()) {
            jChannel["name"] = channel.strName;
        }
        if (!channel.strPluginID.empty()) {
            jChannel["plugin_id"] = channel.strPluginID;
        }
        jChannel["settings"] = SettingsToJson(channel.vSettings);
        jDoc["channels"].push_back(jChannel);
    }
    return jDoc;
}

void CHostConfig::Save(const std::string& strPath) const
{
    // Written beside the target and renamed over it, so an interrupted save leaves the old file.
    std::string strTemp = strPath + ".tmp";
    {
        std::ofstream file(strTemp, std::ios::trunc);
        file << ToJson().dump(2) << '\n';
        if (!file.flush()) {
            throw std::runtime_error("config " + strPath + ": cannot be written");
        }
    }
    if (std::rename(strTemp.c_str(), strPath.c_str()) != 0) {
        std::remove(strTemp.c_str());
        throw std::runtime_error("config " + strPath + ": cannot be replaced");
    }
}

ordered_json SettingsToJson(const std::vector<T_HOST_SETTING>& vSettings)
{
    ordered_json jSettings = ordered_json::object();
    for (const T_HOST_SETTING& setting : vSettings) {
        jSettings[setting.strID] = setting.strValue;
    }
    return jSettings;
}

std::string FindSettingValue(const std::vector<T_HOST_SETTING>& vSettings, const std::string& strID)
{
    for (const T_HOST_SETTING& setting : vSettings) {
        if (setting.strID == strID) {
            return setting.strValue;
        }
    }
    return "?";
}

void CHostConfig::SetSourceValue(const std::string& strID, const std::string& strValue)
{
    ReplaceOrAppend(m_vSource, {strID, strValue});
}

void CHostConfig::SetChannelValues(unsigned long long ullID, const std::vector<T_HOST_SETTING>& vSettings)
{
    for (T_HOST_CHANNEL& channel : m_vChannels) {
        if (channel.ullID != ullID) {
            continue;
        }
        for (const T_HOST_SETTING& setting : vSettings) {
            ReplaceOrAppend(channel.vSettings, setting);
        }
        return;
    }
    T_HOST_CHANNEL channel;
    channel.ullID = ullID;
    channel.vSettings = vSettings;
    m_vChannels.push_back(channel);
}

std::string CHostConfig::GetChannelName(unsigned long long ullID) const
{
    for (const T_HOST_CHANNEL& channel : m_vChannels) {
        if (channel.ullID == ullID) {
            return channel.strName;
        }
    }
    return std::string();
}
