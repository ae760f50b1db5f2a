// Internal: test support that runs `aclhost serve` with its console on a free loopback port and
// calls the console's JSON API as its page does.
#ifndef TESTS_TOOLS_SERVED_CONSOLE_H
#define TESTS_TOOLS_SERVED_CONSOLE_H

#include "tests/tools/ToolProcess.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <utility>
#include <vector>

class CServedConsole {
public:
    static constexpr std::chrono::seconds kToolTimeout{30};

    // `aclhost serve PLUGIN ARGS... --http ADDRESS:0`; throws when no console URL is printed.
    explicit CServedConsole(const std::vector<std::string>& vArgs, const std::string& strAddress = "127.0.0.1");

    CToolProcess& GetProcess() { return *m_pHost; }
    int GetHttpPort() const { return m_iHttpPort; }
    const std::string& GetOrigin() const { return m_strOrigin; }
    // The URL printed, token included.
    const std::string& GetURL() const { return m_strURL; }
    httplib::Client& GetClient() { return *m_pClient; }

    nlohmann::json Get(const std::string& strPath);
    // The status and the answer of a change sent as the page sends it.
    std::pair<int, nlohmann::json> Change(const std::string& strMethod, const std::string& strPath,
                                          const nlohmann::json& jBody);
    // The peak of the host's resident memory so far, in KiB.
    long PeakRssKiB() const;

private:
    std::unique_ptr<CToolProcess> m_pHost;
    int m_iHttpPort = 0;
    std::string m_strOrigin;
    std::string m_strURL;
    std::unique_ptr<httplib::Client> m_pClient;
};

#endif
