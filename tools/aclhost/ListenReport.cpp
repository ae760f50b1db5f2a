#include "aclhost/ListenReport.h"

#include <dirent.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// A pass of the plug-in's worker opens the port; the grace covers a few of them on a loaded machine.
const std::chrono::milliseconds kWaitGrace(1500);
const std::chrono::milliseconds kWatchStep(50);

// The inodes of the sockets that listen on the port, from the socket table of this process's
// network namespace (every process's sockets, IPv4 and IPv6).
std::set<unsigned long> ListenerInodes(uint16_t usPort)
{
    char sPort[8];
    std::snprintf(sPort, sizeof sPort, ":%04X", usPort);
    std::set<unsigned long> setInodes;
    for (const char* sTable : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream table(sTable);
        std::string strLine;
        std::getline(table, strLine);
        while (std::getline(table, strLine)) {
            // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout inode
            std::istringstream fields(strLine);
            std::string strSlot, strLocal, strRemote, strState, strQueues, strTimer, strRetransmits, strUid,
                strTimeout;
            unsigned long ulInode = 0;
            fields >> strSlot >> strLocal >> strRemote >> strState >> strQueues >> strTimer >> strRetransmits >>
                strUid >> strTimeout >> ulInode;
            bool bPort = strLocal.size() > 5 && strLocal.compare(strLocal.size() - 5, 5, sPort) == 0;
            if (bPort && strState == "0A" && ulInode != 0) {
                setInodes.insert(ulInode);
            }
        }
    }
    return setInodes;
}

// The inodes of the sockets among this process's open descriptors ("socket:[INODE]").
std::set<unsigned long> OwnSocketInodes()
{
    std::set<unsigned long> setInodes;
    DIR* pDir = opendir("/proc/self/fd");
    if (!pDir) {
        return setInodes;
    }
    while (dirent* pEntry = readdir(pDir)) {
        char sTarget[64];
        std::string strLink = std::string("/proc/self/fd/") + pEntry->d_name;
        ssize_t iLen = readlink(strLink.c_str(), sTarget, sizeof sTarget - 1);
        if (iLen <= 0) {
            continue;
        }
        sTarget[iLen] = '\0';
        unsigned long ulInode = 0;
        if (std::sscanf(sTarget, "socket:[%lu]", &ulInode) == 1) {
            setInodes.insert(ulInode);
        }
    }
    closedir(pDir);
    return setInodes;
}

}  // namespace

bool CListenReport::IsListeningHere(uint16_t usPort)
{
    std::set<unsigned long> setListeners = ListenerInodes(usPort);
    if (setListeners.empty()) {
        return false;
    }
    for (unsigned long ulInode : OwnSocketInodes()) {
        if (setListeners.count(ulInode)) {
            return true;
        }
    }
    return false;
}

bool CListenReport::IsListeningElsewhere(uint16_t usPort)
{
    std::set<unsigned long> setListeners = ListenerInodes(usPort);
    for (unsigned long ulInode : OwnSocketInodes()) {
        setListeners.erase(ulInode);
    }
    return !setListeners.empty();
}

CListenReport::CListenReport(uint16_t usPort, const std::string& strDetails, FILE* pErr)
    : m_usPort(usPort), m_strDetails(strDetails), m_pErr(pErr)
{
    m_thWatch = std::thread(&CListenReport::WatchLoop, this);
}

CListenReport::~CListenReport()
{
    {
        std::lock_guard<std::mutex> lock(m_mtxStop);
        m_bStop = true;
    }
    m_cvStop.notify_one();
    m_thWatch.join();
}

// False once the report is being stopped.
bool CListenReport::WaitStep(std::chrono::milliseconds step)
{
    std::unique_lock<std::mutex> lock(m_mtxStop);
    return !m_cvStop.wait_for(lock, step, [this] { return m_bStop; });
}

void CListenReport::WatchLoop()
{
    auto tGraceEnd = std::chrono::steady_clock::now() + kWaitGrace;
    bool bSaidWaiting = false;
    while (!IsListeningHere(m_usPort)) {
        if (!bSaidWaiting && std::chrono::steady_clock::now() >= tGraceEnd) {
            std::fprintf(m_pErr, "aclhost: not listening yet: the plug-in is waiting for port %u%s\n",
                         static_cast<unsigned>(m_usPort),
                         IsListeningElsewhere(m_usPort) ? ", which another program holds" : "");
            std::fflush(m_pErr);
            bSaidWaiting = true;
        }
        if (!WaitStep(kWatchStep)) {
            return;
        }
    }
    std::fprintf(m_pErr, "aclhost: listening on port %u%s\n", static_cast<unsigned>(m_usPort), m_strDetails.c_str());
    std::fflush(m_pErr);
}
