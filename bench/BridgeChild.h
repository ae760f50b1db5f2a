// Internal: CBridgeChild, one receiving program of the bridge rows in a process of its own. It is
// ended on every path: by Stop, by a start that never comes to listen, and by the destructor, so
// that no run leaves a program behind.
#ifndef BENCH_BRIDGE_CHILD_H
#define BENCH_BRIDGE_CHILD_H

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class CBridgeChild {
public:
    CBridgeChild() = default;
    ~CBridgeChild();
    CBridgeChild(const CBridgeChild&) = delete;
    CBridgeChild& operator=(const CBridgeChild&) = delete;

    // Forks and executes vArgs (the program's path first) with the environment vEnv
    // (NAME=VALUE), standard output to strOut and standard error to strErr.
    bool Start(const std::vector<std::string>& vArgs, const std::vector<std::string>& vEnv, const std::string& strOut,
               const std::string& strErr, std::string& strError);
    // Waits until the program listens on usPort; false, with the program ended and the start of
    // its standard error in strError, when it exits first or iTimeoutMS passes.
    bool WaitListening(uint16_t usPort, int iTimeoutMS, std::string& strError);
    // SIGTERM, SIGKILL after 10 s, and the exit collected; nothing when no program runs.
    void Stop();
    // The running program's process, or -1.
    pid_t Pid() const { return m_iPid; }

private:
    pid_t m_iPid = -1;
    std::string m_strErr;
};

#endif
