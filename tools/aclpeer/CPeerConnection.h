// Internal: aclpeer's TCP connection to the host's listening port, over plain POSIX sockets.
#ifndef TOOLS_ACLPEER_CPEER_CONNECTION_H
#define TOOLS_ACLPEER_CPEER_CONNECTION_H

#include <string>

// The receiver never writes, so anything readable on the socket means it has closed the
// connection; IsClosedByPeer looks without waiting.
class CPeerConnection {
public:
    CPeerConnection(const std::string& strHost, int iPort);
    ~CPeerConnection();
    CPeerConnection(const CPeerConnection&) = delete;
    CPeerConnection& operator=(const CPeerConnection&) = delete;

    // Tries every uiRetryMS until connected or a stop is requested; false on a stop.
    bool ConnectRetrying(unsigned int uiRetryMS);
    bool IsConnected() const { return m_fd >= 0; }
    bool IsClosedByPeer() const;
    // Sends every byte; false when the connection failed (it is then closed).
    bool SendAll(const std::string& strData);
    // Ends the connection after everything sent has left.
    void Close();
    std::string Describe() const;

private:
    bool TryConnect();

    std::string m_strHost;
    int m_iPort;
    int m_fd = -1;
};

#endif
