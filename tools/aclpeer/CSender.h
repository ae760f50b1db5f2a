// Internal: aclpeer's sender loop: pacing, keep-alives, reconnection and the final report.
#ifndef TOOLS_ACLPEER_CSENDER_H
#define TOOLS_ACLPEER_CSENDER_H

#include "aclpeer/CPeerConnection.h"
#include "aclpeer/ILineSource.h"

#include <chrono>
#include <string>

struct T_PEER_OPTIONS {
    std::string strHost = "127.0.0.1";
    int iPort = 0;
    double dRate = 10.0;            // event lines per second; 0: as fast as they go one by one
    unsigned long long ullCount = 0; // 0: the whole file once, or the generator until stopped
    double dKeepAlive = 10.0;       // seconds of silence before "{}"; 0: never
    bool bFlood = false;            // large writes as fast as the connection takes them
    bool bHold = false;             // stay connected with keep-alives after the last line
    T_PEER_TLS_OPTIONS tls;
};

// A line whose send fails is sent again, whole, on the next connection: the receiver drops the
// partial line of a broken connection, so nothing is lost, though a line may arrive twice.
class CSender {
public:
    CSender(const T_PEER_OPTIONS& options, ILineSource& source);
    // Returns the exit code (1 after a failed TLS handshake); the report goes to standard error.
    int Run();

private:
    using Clock = std::chrono::steady_clock;

    void SendPaced();
    void SendFlood();
    void Hold();
    // Waits until tUntil, sending keep-alives when the silence grows too long; false on a stop.
    bool IdleUntil(Clock::time_point tUntil);
    bool Send(const std::string& strData);
    bool CountReached() const;
    void Report() const;

    T_PEER_OPTIONS m_options;
    ILineSource& m_source;
    CPeerConnection m_connection;
    Clock::time_point m_tLastSend;
    unsigned long long m_ullLines = 0;
    unsigned long long m_ullBytes = 0;
    unsigned long long m_ullKeepAlives = 0;
    unsigned long long m_ullReconnects = 0;
};

#endif
