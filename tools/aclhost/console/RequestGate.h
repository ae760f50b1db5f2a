// Internal: where each connection to the console waits until its whole request has arrived and
// passed the console's check, before any serving thread takes it.
#ifndef TOOLS_ACLHOST_CONSOLE_REQUEST_GATE_H
#define TOOLS_ACLHOST_CONSOLE_REQUEST_GATE_H

#include "aclhost/console/RequestHead.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One thread polls every waiting connection and only peeks at its bytes, so a client that floods
// header fields, sends them a byte at a time or has no token costs a socket's kernel buffer,
// never a serving thread or memory of ours. A request is let through when its head and its body
// (by Content-Length) are all in the socket: the gate then takes exactly those bytes out and hands
// them on with the socket, so the server reads the request the gate checked and nothing after it.
// One that is too large, too slow or refused by the check gets its answer here. The oldest
// waiting connection makes room for a new one, overall and per client address.
class CRequestGate {
public:
    static constexpr std::size_t kMaxBodyBytes = 16384;
    static constexpr std::size_t kMaxWaiting = 64;
    static constexpr std::size_t kMaxWaitingPerAddress = 8;
    static constexpr std::chrono::seconds kRequestTimeout{10};

    struct T_VERDICT {
        int iStatus = 0;  // 0: let through
        std::string strWhy;
    };
    using CheckFn = std::function<T_VERDICT(const CRequestHead&)>;
    // Takes the socket and its request, already read out of it.
    using PassFn = std::function<void(int fd, std::string strRequest)>;

    CRequestGate(CheckFn fnCheck, PassFn fnPass);
    ~CRequestGate();
    CRequestGate(const CRequestGate&) = delete;
    CRequestGate& operator=(const CRequestGate&) = delete;

    void Start();
    // Takes fd (an accepted connection) from any thread; closes it once stopped.
    void Add(int fd);
    // Closes every waiting connection; never waits for a client.
    void Stop();

private:
    enum class E_STAGE { Reading, Closing };
    struct T_WAITING {
        int fd = -1;
        std::string strAddress;
        std::chrono::steady_clock::time_point tDeadline;
        E_STAGE eStage = E_STAGE::Reading;
    };

    void Loop();
    void TakeAdded();
    // Makes room for one more connection from strAddress by dropping the oldest.
    void MakeRoom(const std::string& strAddress);
    // False when the connection is done with (let through, answered or gone).
    bool Examine(T_WAITING& waiting, short sEvents);
    // False when the head's body framing is refused (answered).
    bool ReadBodyLength(T_WAITING& waiting, const CRequestHead& head, std::size_t& uiBody);
    // The whole request of uiBytes is in: checks it and lets it through. True when it was answered.
    bool Finish(T_WAITING& waiting, const CRequestHead& head, std::size_t uiBytes);
    void Answer(T_WAITING& waiting, int iStatus, const std::string& strWhy);
    // Discards what a refused client still sends; bGone: the client has hung up.
    bool Drain(T_WAITING& waiting, bool bGone);
    void Drop(T_WAITING& waiting);

    CheckFn m_fnCheck;
    PassFn m_fnPass;
    std::vector<char> m_vPeek;  // the gate thread's: one buffer for every connection
    std::deque<T_WAITING> m_dqWaiting;  // the gate thread's, oldest first

    std::mutex m_mtxAdded;
    std::vector<int> m_vAdded;
    bool m_bStopping = false;
    int m_fdWake[2] = {-1, -1};
    std::thread m_thGate;
};

#endif
