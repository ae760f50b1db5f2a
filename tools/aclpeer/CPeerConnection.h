// Internal: aclpeer's TCP connection to the host's listening port, over plain POSIX sockets,
// optionally with TLS.
#ifndef TOOLS_ACLPEER_CPEER_CONNECTION_H
#define TOOLS_ACLPEER_CPEER_CONNECTION_H

#include <memory>
#include <string>

#include "aclpeer/CPeerTls.h"

// The receiver never writes data, so anything readable on the socket means it has closed the
// connection (over TLS: an alert or close_notify); IsClosedByPeer looks without waiting.
// A failed TLS handshake is not retried: a certificate does not get better by waiting.
class CPeerConnection {
public:
    CPeerConnection(const std::string& strHost, int iPort, const T_PEER_TLS_OPTIONS& tls);
    ~CPeerConnection();
    CPeerConnection(const CPeerConnection&) = delete;
    CPeerConnection& operator=(const CPeerConnection&) = delete;

    // Tries every uiRetryMS until connected or a stop is requested; false on a stop or a failed
    // TLS handshake.
    bool ConnectRetrying(unsigned int uiRetryMS);
    bool IsConnected() const { return m_fd >= 0; }
    bool IsClosedByPeer() const;
    // Sends every byte; false when the connection failed (it is then closed).
    bool SendAll(const std::string& strData);
    // Ends the connection after everything sent has left.
    void Close();
    std::string Describe() const;
    bool HandshakeFailed() const { return m_bHandshakeFailed; }

private:
    bool TryConnect();

    std::string m_strHost;
    int m_iPort;
    int m_fd = -1;
    std::unique_ptr<CPeerTls> m_pTls;
    bool m_bHandshakeFailed = false;
};

#endif
