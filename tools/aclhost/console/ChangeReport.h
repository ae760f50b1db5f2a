// Internal: what one request of the web console changed, said as lines for standard error.
#ifndef TOOLS_ACLHOST_CONSOLE_CHANGE_REPORT_H
#define TOOLS_ACLHOST_CONSOLE_CHANGE_REPORT_H

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

// A site must be able to see later who changed what, so each change is said with the old and the
// new value: a source setting, a channel added or deleted, a channel's setting, the connection.
// A masked (password) setting is said to have changed, never with its value.
class CChangeReport {
public:
    // jPlugin: the plug-in's description, for captions and masked settings.
    explicit CChangeReport(const nlohmann::ordered_json& jPlugin);

    // jBefore and jAfter: the console's state (CConsoleSession::State) around one request.
    std::vector<std::string> Describe(const nlohmann::ordered_json& jBefore,
                                      const nlohmann::ordered_json& jAfter) const;

private:
    // "UID (Caption): "old" -> "new"", or that a masked one changed; empty when equal.
    std::string SettingChange(const nlohmann::ordered_json& jPage, const std::string& strUID,
                              const nlohmann::ordered_json& jOld, const nlohmann::ordered_json& jNew) const;
    void DescribeChannels(const nlohmann::ordered_json& jBefore, const nlohmann::ordered_json& jAfter,
                          std::vector<std::string>& vLines) const;
    const nlohmann::ordered_json& ChannelPage(const std::string& strPluginID) const;

    nlohmann::ordered_json m_jSourcePage;
    nlohmann::ordered_json m_jChannelPages;
};

#endif
