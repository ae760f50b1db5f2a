// Internal: CPeerKeepAlive, TCP's own liveness checks on an accepted sender's connection, the
// only way a receiver that never writes learns that the sender's host has gone.
#ifndef METADATA_MODEL_ACLENEL_PEER_KEEP_ALIVE_H
#define METADATA_MODEL_ACLENEL_PEER_KEEP_ALIVE_H

#include <string>

// After kIdleS without a segment from the sender, TCP probes every kIntervalS; a host that has
// restarted answers the first probe with a reset, which ends the connection at once, and a
// connection that nothing answers ends kUserTimeoutMS after the last segment, also when the
// receiver's own bytes (TLS) go unacknowledged that long. Both come before the inactivity limit
// of 15 s, and a sender whose lines or probe answers arrive is never cut: probes add no byte to
// the stream. The figures are the one place where these times are set.
class CPeerKeepAlive {
public:
    static const int kIdleS = 5;
    static const int kIntervalS = 2;
    static const int kProbes = 4;
    static const unsigned int kUserTimeoutMS = (kIdleS + kIntervalS * kProbes) * 1000;

    // Turns the checks on for the socket descriptor iFd; false, with the reason, when the system
    // refuses one of them.
    static bool Apply(int iFd, std::string& strError);
};

#endif
