// Internal: aclpeer's TCP connection to the host's listening port, over plain POSIX sockets,
// optionally with TLS.
#ifndef TOOLS_ACLPEER_PEER_CONNECTION_H
#define TOOLS_ACLPEER_PEER_CONNECTION_H

#include <chrono>
#include <memory>
#include <string>

#include "aclpeer/PeerTls.h"

struct addrinfo;

// On the plain wire the receiver never writes data, so anything readable on the socket means it
// has closed the connection (over TLS: an alert or close_notify); with acknowledged delivery what
// it writes is kept. Every wait on the socket also watches for that
// close or a reset, so a dead connection is given up at once instead of at the next write.
// TCP itself ends a connection whose path has died (keep-alive and a user time-out) before the
// receiver's own inactivity limit does, and reconnecting puts a SYN on the wire about every
// second, so the sender is back soon after the network heals.
// A TLS handshake the plug-in refused with an alert is not retried: a certificate does not get
// better by waiting (one that ended without an alert is, as any dropped connection). Nor is a
// host that ends every connection at once (a port that wants TLS or acknowledged delivery does so
// with the first plain line): after three in a row aclpeer says what it likely means and stops.
class CPeerConnection {
public:
    // What a sender writes at once at most, so a long backlog costs few writes.
    static const std::size_t kBlockBytes = 256 * 1024;

    CPeerConnection(const std::string& strHost, int iPort, const T_PEER_TLS_OPTIONS& tls);
    ~CPeerConnection();
    CPeerConnection(const CPeerConnection&) = delete;
    CPeerConnection& operator=(const CPeerConnection&) = delete;

    // Tries until connected or a stop is requested, pausing a quarter of a second after an
    // attempt that failed at once; false on a stop, a refused TLS handshake, or when the host has
    // ended the last connections at once.
    bool ConnectRetrying();
    bool IsConnected() const { return m_fd >= 0; }
    // Writes every byte; false when the connection failed (it is then closed, the reason on
    // standard error) or a stop was requested (it then stays open).
    bool SendAll(const std::string& strData);
    // Waits up to iMS for the host to close or reset the connection; false when it did (the
    // connection is then closed), true while the connection is up.
    bool Watch(int iMS, int iAlsoFd = -1);
    // From now on what the host writes (the confirmations of acknowledged delivery) is kept for
    // TakeReceived instead of being taken for its close.
    void KeepReceived() { m_bKeepReceived = true; }
    // What the host has written on this connection since the last call.
    std::string TakeReceived();
    // Ends the connection: sends the end of the stream and waits, bounded, until the host's TCP
    // has acknowledged everything written. True when it has; false when it has not, when the host
    // ended the connection right after its first bytes (said, with what the port likely wants),
    // or there was no connection.
    bool Close();
    std::string Describe() const;
    bool HandshakeFailed() const { return m_bHandshakeFailed; }
    // Whether the host binds the stream to this sender's certificate ("mutual" mode).
    bool IsSenderBound() const { return m_pTls && m_pTls->IsCertificateAsked(); }

private:
    bool TryConnect();
    // A connected socket for one address within the attempt's time-out, or -1.
    int ConnectWithin(const addrinfo& addr) const;
    // Polls for iEvents and for the host's close or reset: -1 when the connection ended (it is
    // then closed), 0 on a time-out, otherwise the events that are ready.
    int WaitFor(short iEvents, int iMS, int iAlsoFd = -1);
    // Reads what the host sent: true when that is the end of the connection.
    bool ReadsEnd();
    // Reads what has arrived into m_strReceived; false at the end of the connection.
    bool ReadReceived();
    bool WaitAcknowledged();
    void Fail(const std::string& strReason);
    void Drop();
    // Whether the host has ended so many connections in a row at once that trying again is no use.
    bool OutlivedFirstBytes();
    bool IsRefusedAtOnce() const;
    void SayRefusedAtOnce() const;

    std::string m_strHost;
    int m_iPort;
    int m_fd = -1;
    std::unique_ptr<CPeerTls> m_pTls;
    bool m_bHandshakeFailed = false;
    bool m_bKeepReceived = false;
    std::string m_strReceived;
    // A connection the host ends this soon after its first bytes (or, before any, after it was
    // made) was ended at once.
    std::chrono::steady_clock::time_point m_tFirstBytes;
    bool m_bWritten = false;
    unsigned int m_uiEndedAtOnce = 0;  // connections in a row
};

#endif
