// Internal: aclhost's stored settings: device ID, source settings and channels, as a JSON file.
#ifndef TOOLS_ACLHOST_HOST_CONFIG_H
#define TOOLS_ACLHOST_HOST_CONFIG_H

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// One setting as the host keeps it: the plug-in's identifier and the value text.
struct T_HOST_SETTING {
    std::string strID;
    std::string strValue;
};

// The value of strID among vSettings, or "?" when it is not there (for messages).
std::string FindSettingValue(const std::vector<T_HOST_SETTING>& vSettings, const std::string& strID);

// Settings as the file and the web console write them: {"ID": "value", ...} in list order.
nlohmann::ordered_json SettingsToJson(const std::vector<T_HOST_SETTING>& vSettings);

// One channel as the host keeps it. An empty plug-in ID means the plug-in's first channel type;
// the name is the host's own label and never reaches the plug-in.
struct T_HOST_CHANNEL {
    unsigned long long ullID = 0;
    std::string strPluginID;
    std::string strName;
    std::vector<T_HOST_SETTING> vSettings;
};

// Keeping settings between runs is the host's business, so this is aclhost's own file format:
//   {"device_id": 1, "source": {"ID": "value", ...},
//    "channels": [{"id": 101, "name": "...", "plugin_id": "...", "settings": {"ID": "value"}}]}
// Values may be written as texts, whole numbers or true/false; they are kept as texts.
class CHostConfig {
public:
    static constexpr unsigned long long kDefaultDeviceID = 1;

    // Throw std::runtime_error naming the file or the field at fault.
    static CHostConfig Load(const std::string& strPath);
    static CHostConfig FromJson(const nlohmann::ordered_json& jDoc);
    void Save(const std::string& strPath) const;
    nlohmann::ordered_json ToJson() const;

    unsigned long long GetDeviceID() const { return m_ullDeviceID; }
    void SetDeviceID(unsigned long long ullID) { m_ullDeviceID = ullID; }

    const std::vector<T_HOST_SETTING>& GetSource() const { return m_vSource; }
    void SetSourceValue(const std::string& strID, const std::string& strValue);
    void SetSource(const std::vector<T_HOST_SETTING>& vSource) { m_vSource = vSource; }

    const std::vector<T_HOST_CHANNEL>& GetChannels() const { return m_vChannels; }
    // Replaces the settings named in vSettings of channel ullID, adding the channel if it is new.
    void SetChannelValues(unsigned long long ullID, const std::vector<T_HOST_SETTING>& vSettings);
    void SetChannels(const std::vector<T_HOST_CHANNEL>& vChannels) { m_vChannels = vChannels; }
    // The host's label of a channel, empty when it has none.
    std::string GetChannelName(unsigned long long ullID) const;

private:
    unsigned long long m_ullDeviceID = kDefaultDeviceID;
    std::vector<T_HOST_SETTING> m_vSource;
    std::vector<T_HOST_CHANNEL> m_vChannels;
};

#endif
