// Internal: CLoopbackSocket, a plain POSIX TCP socket on 127.0.0.1 for the benchmark's own sender
// and readers (the plug-in uses its own sockets). Owns its descriptor; movable, not copyable.
#ifndef BENCH_LOOPBACK_SOCKET_H
#define BENCH_LOOPBACK_SOCKET_H

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

class CLoopbackSocket {
public:
    CLoopbackSocket() : m_iFd(-1) {}
    explicit CLoopbackSocket(int iFd) : m_iFd(iFd) {}
    ~CLoopbackSocket() { Close(); }

    CLoopbackSocket(CLoopbackSocket&& other) noexcept : m_iFd(other.m_iFd) { other.m_iFd = -1; }
    CLoopbackSocket& operator=(CLoopbackSocket&& other) noexcept;
    CLoopbackSocket(const CLoopbackSocket&) = delete;
    CLoopbackSocket& operator=(const CLoopbackSocket&) = delete;

    // Listens on 127.0.0.1 at usPort, or at a port the system picks (read it back with Port()).
    bool Listen(uint16_t usPort = 0);
    uint16_t Port() const;
    // Waits for one peer; an unopened socket when the accept fails.
    CLoopbackSocket Accept() const;
    // Connects to 127.0.0.1:usPort, retrying refused attempts for up to iTimeoutMS.
    bool Connect(uint16_t usPort, int iTimeoutMS);

    // Writes all bytes; false when the peer is gone.
    bool SendAll(const char* pData, size_t uiLen);
    ssize_t Recv(char* pBuffer, size_t uiLen);

    int Fd() const { return m_iFd; }
    bool IsOpen() const { return m_iFd >= 0; }
    void Close();

    // A port that was free a moment ago, for a listener that someone else opens: below the
    // system's ephemeral ports, which any outgoing connection of the machine may take meanwhile.
    static uint16_t FindFreePort();

private:
    int m_iFd;
};

#endif
