/*
 * Gives the tests a host's side of the plug-in: it loads the library and finds its two entry
 * points, collects raised events, and offers loopback sockets and shell commands. A model calls
 * Record with the log as user data; Record appends under the log's mutex and wakes WaitForCount,
 * while Events and IDs work on copies. The log must therefore outlive its registration. Load
 * errors are not thrown but kept for the caller to read.
 */
#include "tests/plugin/PluginHost.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

CPluginLibrary& CPluginLibrary::Instance()
{
    // Built on the first call and then shared, so a failed load is not tried again.
    static CPluginLibrary s_library;
    return s_library;
}

CPluginLibrary::CPluginLibrary() : m_pHandle(nullptr), m_fnCreate(nullptr), m_fnRelease(nullptr)
{
    m_pHandle = dlopen(ACL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (m_pHandle == nullptr) {
        // Copied at once, because a later dl call may replace the text. Both function pointers
        // stay null on this path.
        m_strError = dlerror();
        return;
    }
    m_fnCreate = reinterpret_cast<fnCreatePluginModel>(dlsym(m_pHandle, "CreatePluginModel"));
    m_fnRelease = reinterpret_cast<fnReleasePluginModel>(dlsym(m_pHandle, "ReleasePluginModel"));
}

void CHostEventLog::Record(unsigned long long ullDeviceID, unsigned int uiEventID, void* pData)
{
    CHostEventLog* pLog = static_cast<CHostEventLog*>(pData);
    std::lock_guard<std::mutex> lock(pLog->m_mutex);
    pLog->m_vEvents.push_back(T_EVENT{ullDeviceID, uiEventID, pData});
    pLog->m_cv.notify_all();
}

std::vector<CHostEventLog::T_EVENT> CHostEventLog::Events()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vEvents;
}

std::vector<unsigned int> CHostEventLog::IDs()
{
    std::vector<unsigned int> vIDs;
    for (const T_EVENT& event : Events()) {
        vIDs.push_back(event.uiEventID);
    }
    return vIDs;
}

bool CHostEventLog::WaitForCount(std::size_t uiCount, int iTimeoutMS)
{
    // The predicate is tested before waiting, so events recorded before the call count too.
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cv.wait_for(lock, std::chrono::milliseconds(iTimeoutMS),
                         [this, uiCount] { return m_vEvents.size() >= uiCount; });
}

namespace {

sockaddr_in LocalAddress(int iPort)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(iPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

}  // namespace

int FindFreePort()
{
    const int iSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (iSocket < 0) {
        return -1;
    }
    // Port 0 lets the system choose a free port, which getsockname then reads back.
    sockaddr_in address = LocalAddress(0);
    socklen_t uiLen = sizeof(address);
    int iPort = -1;
    if (bind(iSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        getsockname(iSocket, reinterpret_cast<sockaddr*>(&address), &uiLen) == 0) {
        iPort = ntohs(address.sin_port);
    }
    // The port must be released for the caller to bind it, so another process could take it in
    // between.
    close(iSocket);
    return iPort;
}

int ConnectToLocalPort(int iPort)
{
    const int iSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (iSocket < 0) {
        return -1;
    }
    sockaddr_in address = LocalAddress(iPort);
    if (connect(iSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(iSocket);
        return -1;
    }
    return iSocket;
}

std::string RunCommand(const std::string& strCommand)
{
    std::string strOutput;
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (pPipe == nullptr) {
        return strOutput;
    }
    char sBuffer[512];
    size_t uiRead = 0;
    while ((uiRead = fread(sBuffer, 1, sizeof(sBuffer), pPipe)) > 0) {
        strOutput.append(sBuffer, uiRead);
    }
    // The exit status is dropped; a failing command shows only through its output.
    pclose(pPipe);
    return strOutput;
}
