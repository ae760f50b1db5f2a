/*
 * Starts the host as a child process, learns from its standard error where the console listens,
 * and keeps an HTTP client for that port. The constructor must find the printed URL before
 * anything else can work, because the port is known only from there. Get and Change then use the
 * one client, while PeakRssKiB asks the kernel about the child.
 */
#include "tests/tools/ServedConsole.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

using nlohmann::json;

CServedConsole::CServedConsole(const std::vector<std::string>& vArgs, const std::string& strAddress)
{
    std::vector<std::string> vAll = {"serve", ACL_PLUGIN_PATH};
    vAll.insert(vAll.end(), vArgs.begin(), vArgs.end());
    // Port 0 lets the system pick a free port, so that tests running side by side do not collide.
    vAll.insert(vAll.end(), {"--http", strAddress + ":0"});
    m_pHost = std::make_unique<CToolProcess>(ACLHOST_PATH, vAll);
    if (!m_pHost->WaitForStderr("web console at", kToolTimeout)) {
        throw std::runtime_error("no console URL: " + m_pHost->ReadStderr());
    }
    std::string strErr = m_pHost->ReadStderr();
    std::size_t uiAt = strErr.find("web console at http://");
    std::size_t uiPort = strErr.find(':', uiAt + std::string("web console at http://").size());
    m_iHttpPort = std::atoi(strErr.c_str() + uiPort + 1);
    // 15 is the length of "web console at "; the URL runs from there to the next blank or line
    // end.
    m_strURL = strErr.substr(uiAt + 15, strErr.find_first_of(" \n", uiAt + 15) - uiAt - 15);
    // Origin and client use loopback whatever strAddress is, so the host must listen on an address
    // that loopback reaches.
    m_strOrigin = "http://127.0.0.1:" + std::to_string(m_iHttpPort);
    m_pClient = std::make_unique<httplib::Client>("127.0.0.1", m_iHttpPort);
    m_pClient->set_read_timeout(kToolTimeout);
}

// No answer gives a null value, and a body that is not JSON gives a discarded one; neither throws.
json CServedConsole::Get(const std::string& strPath)
{
    httplib::Result result = m_pClient->Get(strPath.c_str());
    return result ? json::parse(result->body, nullptr, false) : json();
}

// Any method but "DELETE" is sent as a POST. Status 0 means that no answer came.
std::pair<int, json> CServedConsole::Change(const std::string& strMethod, const std::string& strPath,
                                            const json& jBody)
{
    httplib::Headers headers = {{"Origin", m_strOrigin}};
    std::string strBody = jBody.dump();
    httplib::Result result = strMethod == "DELETE"
                                 ? m_pClient->Delete(strPath.c_str(), headers, strBody, "application/json")
                                 : m_pClient->Post(strPath.c_str(), headers, strBody, "application/json");
    return result ? std::make_pair(result->status, json::parse(result->body, nullptr, false))
                  : std::make_pair(0, json());
}

long CServedConsole::PeakRssKiB() const
{
    std::ifstream status("/proc/" + std::to_string(m_pHost->GetPid()) + "/status");
    for (std::string strLine; std::getline(status, strLine);) {
        // VmHWM is the kernel's peak resident size in kB. The result is 0 when the process is gone
        // or the line is absent.
        if (strLine.rfind("VmHWM:", 0) == 0) {
            return std::atol(strLine.c_str() + 6);
        }
    }
    return 0;
}
