// Internal: aclhost's word on the plug-in's listening port, said only when it is true.
#ifndef TOOLS_ACLHOST_LISTEN_REPORT_H
#define TOOLS_ACLHOST_LISTEN_REPORT_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

// The plug-in opens its port on its own thread after Connect and retries a port held elsewhere
// without a word. So the host reads the system's socket table: "listening" once a listening
// socket on the port belongs to this process; until then, after a short grace, that the plug-in
// is waiting for the port (and whether another program holds it).
class CListenReport {
public:
    // strDetails follows "listening on port P" in the message.
    CListenReport(uint16_t usPort, const std::string& strDetails, FILE* pErr);
    ~CListenReport();
    CListenReport(const CListenReport&) = delete;
    CListenReport& operator=(const CListenReport&) = delete;

    // Whether a socket of this process listens on the port; and whether one of another process does.
    static bool IsListeningHere(uint16_t usPort);
    static bool IsListeningElsewhere(uint16_t usPort);

private:
    void WatchLoop();
    bool WaitStep(std::chrono::milliseconds step);

    uint16_t m_usPort;
    std::string m_strDetails;
    FILE* m_pErr;
    std::mutex m_mtxStop;
    std::condition_variable m_cvStop;
    bool m_bStop = false;
    std::thread m_thWatch;
};

#endif
