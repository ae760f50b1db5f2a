// Internal: aclpeer's sender loop: pacing, keep-alives, reconnection and the final report.
#ifndef TOOLS_ACLPEER_SENDER_H
#define TOOLS_ACLPEER_SENDER_H

#include "aclpeer/PeerConnection.h"
#include "aclpeer/ILineSource.h"

#include <chrono>
#include <string>

struct T_PEER_OPTIONS {
    std::string strHost = "127.0.0.1";
    int iPort = 0;
    unsigned long long ullFirstSequence = 1; // the first generated event's number
    double dRate = 10.0;            // event lines per second; 0: as fast as they go one by one
    unsigned long long ullCount = 0; // 0: the whole file once, or the generator until stopped
    double dKeepAlive = 10.0;       // seconds of silence before "{}"; 0: never
    bool bFlood = false;            // large writes as fast as the connection takes them
    bool bHold = false;             // stay connected with keep-alives after the last line
    T_PEER_TLS_OPTIONS tls;
};

// Exit codes of Run.
enum E_PEER_EXIT {
    ePEER_EXIT_PLANNED = 0,           // the last connection ended as planned: closed by aclpeer, all of it acknowledged
    ePEER_EXIT_HANDSHAKE_FAILED = 1,  // the TLS handshake failed
    ePEER_EXIT_FAULT = 2,             // a bad option, an unreadable file, or a confirmation beyond the spool
    ePEER_EXIT_UNPLANNED = 3          // stopped while disconnected, or the host's TCP did not acknowledge the end
};

// A line whose write fails is written again, whole, on the next connection: the receiver drops
// the partial line of a broken connection. What TCP had taken before the failure is counted as
// written and may still have been lost with the connection; aclpeer cannot know.
class CSender {
public:
    CSender(const T_PEER_OPTIONS& options, ILineSource& source);
    // Returns an E_PEER_EXIT code; the report goes to standard error.
    int Run();

private:
    using Clock = std::chrono::steady_clock;

    void SendPaced();
    void SendFlood();
    void Hold();
    // Waits until tUntil, sending keep-alives when the silence grows too long; false on a stop.
    bool IdleUntil(Clock::time_point tUntil);
    bool Send(const std::string& strData);
    bool Reconnect();
    bool CountReached() const;
    void Report(bool bEndedAsPlanned) const;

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
