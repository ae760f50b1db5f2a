/*
 * Runs a program in a forked child, waits until the kernel's socket tables show it listening, and
 * ends it with its exit status collected. The calls belong in the order Start, WaitListening,
 * Stop, and they share the process number, which is positive only while a child is still to be
 * collected. The path of the child's error file is kept from Start so that a failed wait can quote
 * it.
 */
#include "bench/BridgeChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

const std::chrono::seconds kStopTimeout(10);
const std::chrono::milliseconds kPollStep(10);

// Whether a TCP socket listens on the port (the system's socket table, IPv4 and IPv6).
bool IsListening(uint16_t usPort)
{
    // The kernel prints the port as four upper-case hex digits after a colon, so 8080 is looked
    // for as ":1F90".
    char sPort[8];
    std::snprintf(sPort, sizeof(sPort), ":%04X", usPort);
    for (const char* sTable : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream table(sTable);
        std::string strLine;
        // The first line holds the column titles.
        std::getline(table, strLine);
        while (std::getline(table, strLine)) {
            std::istringstream fields(strLine);
            std::string strSlot, strLocal, strRemote, strState;
            fields >> strSlot >> strLocal >> strRemote >> strState;
            // Comparing only the last five characters works for the short IPv4 and the long IPv6
            // address alike.
            const bool bPort = strLocal.size() > 5 && strLocal.compare(strLocal.size() - 5, 5, sPort) == 0;
            // 0A is the listening state; a connection on the same local port shows another one.
            if (bPort && strState == "0A") {
                return true;
            }
        }
    }
    return false;
}

// The pointers borrow from vTexts, which must stay alive and unchanged while they are used. execve
// needs the null at the end.
std::vector<char*> Pointers(const std::vector<std::string>& vTexts)
{
    std::vector<char*> vPointers;
    for (const std::string& strText : vTexts) {
        vPointers.push_back(const_cast<char*>(strText.c_str()));
    }
    vPointers.push_back(nullptr);
    return vPointers;
}

}  // namespace

CBridgeChild::~CBridgeChild()
{
    Stop();
}

bool CBridgeChild::Start(const std::vector<std::string>& vArgs, const std::vector<std::string>& vEnv,
                         const std::string& strOut, const std::string& strErr, std::string& strError)
{
    // Ends an earlier child first, since its process number is about to be overwritten.
    Stop();
    m_strErr = strErr;
    // The child runs only async-signal-safe calls (the plug-in's threads may exist), so
    // everything it needs is made here.
    std::vector<char*> vArgv = Pointers(vArgs);
    std::vector<char*> vEnvp = Pointers(vEnv);
    m_iPid = fork();
    if (m_iPid == 0) {
        const int iOut = open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int iErr = open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(iOut, STDOUT_FILENO);
        dup2(iErr, STDERR_FILENO);
        execve(vArgv[0], vArgv.data(), vEnvp.data());
        // Reached only when execve failed. The caller learns of it in WaitListening, as a program
        // that exited.
        _exit(127);
    }
    if (m_iPid < 0) {
        strError = "cannot fork";
        return false;
    }
    return true;
}

bool CBridgeChild::WaitListening(uint16_t usPort, int iTimeoutMS, std::string& strError)
{
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMS);
    while (!IsListening(usPort)) {
        const bool bExited = waitpid(m_iPid, nullptr, WNOHANG) == m_iPid;
        if (bExited || std::chrono::steady_clock::now() > tEnd) {
            if (bExited) {
                // waitpid has collected this process, so its number may be given to another one,
                // and Stop must not signal it.
                m_iPid = -1;
            }
            Stop();
            std::ifstream err(m_strErr);
            const std::string strLog((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
            strError = std::string(bExited ? "exited before it listened" : "did not listen") + " on port " +
                       std::to_string(usPort) + ": " + strLog.substr(0, 400);
            return false;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return true;
}

void CBridgeChild::Stop()
{
    if (m_iPid <= 0) {
        return;
    }
    kill(m_iPid, SIGTERM);
    const auto tEnd = std::chrono::steady_clock::now() + kStopTimeout;
    // Collects the exit as soon as it is there, so no zombie remains; after the time limit SIGKILL
    // makes the blocking wait end.
    while (waitpid(m_iPid, nullptr, WNOHANG) != m_iPid) {
        if (std::chrono::steady_clock::now() > tEnd) {
            kill(m_iPid, SIGKILL);
            waitpid(m_iPid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    m_iPid = -1;
}
