// Internal: what every part of aclpeer is told (the options) and what it answers (the exit code).
#ifndef TOOLS_ACLPEER_PEER_OPTIONS_H
#define TOOLS_ACLPEER_PEER_OPTIONS_H

#include "aclpeer/PeerTls.h"

#include <string>

struct T_PEER_OPTIONS {
    std::string strHost = "127.0.0.1";
    int iPort = 0;
    unsigned long long ullFirstSequence = 1; // the first generated event's number
    double dRate = 10.0;             // event lines per second; 0: as fast as they go (a file's and a pipe's default)
    unsigned long long ullCount = 0; // 0: the whole file once, or the generator until stopped
    double dKeepAlive = 10.0;       // seconds of silence before "{}"; 0: never
    bool bFlood = false;            // large writes as fast as the connection takes them
    bool bHold = false;
    double dStats = 0;  // seconds between status lines with --ack; 0: none (a terminal: a minute)             // stay
                        // connected with keep-alives after the last line
    T_PEER_TLS_OPTIONS tls;
};

// aclpeer's exit codes.
enum E_PEER_EXIT {
    ePEER_EXIT_PLANNED = 0,           // the last connection ended as planned: closed by aclpeer, all of it acknowledged
    ePEER_EXIT_HANDSHAKE_FAILED = 1,  // the TLS handshake failed
    ePEER_EXIT_FAULT = 2,             // a bad option, an unreadable file, or a confirmation beyond the spool
    ePEER_EXIT_UNPLANNED = 3          // stopped while disconnected, the host's TCP did not acknowledge the end,
                                      // or the host kept closing the connection at once
};

// How a sender's run ends: a failed handshake outweighs the rest.
inline E_PEER_EXIT PeerExit(bool bHandshakeFailed, bool bEndedAsPlanned)
{
    if (bHandshakeFailed) {
        return ePEER_EXIT_HANDSHAKE_FAILED;
    }
    return bEndedAsPlanned ? ePEER_EXIT_PLANNED : ePEER_EXIT_UNPLANNED;
}

#endif
