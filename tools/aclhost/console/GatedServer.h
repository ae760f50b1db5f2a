// Internal: the console's HTTP server, with every request let in through a CRequestGate and
// served by threads that no client can hold.
#ifndef TOOLS_ACLHOST_CONSOLE_GATED_SERVER_H
#define TOOLS_ACLHOST_CONSOLE_GATED_SERVER_H

#include "aclhost/console/RequestGate.h"

#include <httplib.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

// cpp-httplib reads a request on the thread that serves it, with no bound on the number of
// header fields or on a chunked body and no deadline for the whole head, and it reads some heads
// otherwise than the gate would (it skips a line that ends in a bare LF). Here its accepting
// thread hands each connection to the gate, and a request reaches the serving threads only when
// it is complete; the server reads that request as the gate took it, never the socket, and each
// connection carries one request, so every byte the server reads has passed the gate. Stopping
// cuts every connection still being served, so it waits for no client; a stream ends at its next
// write.
class CGatedServer : public httplib::Server {
public:
    CGatedServer(std::size_t uiServingThreads, CRequestGate::CheckFn fnCheck);
    ~CGatedServer() override;

    // Before listening.
    void StartGate();
    // After stop(): cuts what is being served and ends the threads.
    void StopGate();

protected:
    bool process_and_close_socket(socket_t sock) override;

private:
    struct T_PASSED {
        int fd = -1;
        std::string strRequest;
    };

    void Pass(int fd, std::string strRequest);
    void Work();
    void Serve(T_PASSED& passed);

    CRequestGate m_gate;
    std::size_t m_uiServingThreads;
    std::vector<std::thread> m_vThreads;
    std::mutex m_mtxServing;
    std::condition_variable m_cvServing;
    std::deque<T_PASSED> m_dqPassed;
    std::set<int> m_setServing;  // a duplicate of each served socket, to cut it at a stop
    bool m_bStopping = false;
};

#endif
