/*
 * Wraps one IPv4 TCP descriptor on loopback, for either end of a connection. A listener goes
 * through Listen, Port and Accept, a client through Connect, and both then use SendAll and Recv.
 * The object owns m_iFd, with -1 for none, and opening again closes what it held.
 */
#include "bench/LoopbackSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

sockaddr_in LoopbackAddress(uint16_t usPort)
{
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(usPort);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

void SleepMS(int iMS)
{
    const timespec ts = {iMS / 1000, (iMS % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

}  // namespace

// The source is set to -1 so that the descriptor has one owner and is closed once.
CLoopbackSocket& CLoopbackSocket::operator=(CLoopbackSocket&& other) noexcept
{
    if (this != &other) {
        Close();
        m_iFd = other.m_iFd;
        other.m_iFd = -1;
    }
    return *this;
}

// Port 0 lets the kernel choose, and Port() then tells which one it took.
bool CLoopbackSocket::Listen(uint16_t usPort)
{
    Close();
    m_iFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_iFd < 0) {
        return false;
    }
    const sockaddr_in addr = LoopbackAddress(usPort);
    if (bind(m_iFd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) != 0 || listen(m_iFd, 4) != 0) {
        Close();
        return false;
    }
    return true;
}

uint16_t CLoopbackSocket::Port() const
{
    sockaddr_in addr = {};
    socklen_t uiLen = sizeof(addr);
    if (getsockname(m_iFd, reinterpret_cast<sockaddr*>(&addr), &uiLen) != 0) {
        return 0;
    }
    return ntohs(addr.sin_port);
}

CLoopbackSocket CLoopbackSocket::Accept() const
{
    int iFd = -1;
    do {
        iFd = accept4(m_iFd, nullptr, nullptr, SOCK_CLOEXEC);
    } while (iFd < 0 && errno == EINTR);
    return CLoopbackSocket(iFd);
}

// Each attempt takes a new socket, since POSIX leaves a socket's state unspecified after a failed
// connect. Only the sleeps count as waiting: iTimeoutMS 10 allows six attempts with five sleeps
// between them.
bool CLoopbackSocket::Connect(uint16_t usPort, int iTimeoutMS)
{
    const sockaddr_in addr = LoopbackAddress(usPort);
    for (int iWaited = 0;; iWaited += 2) {
        Close();
        m_iFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_iFd < 0) {
            return false;
        }
        if (connect(m_iFd, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)) == 0) {
            const int iOn = 1;
            // Without this, Nagle's algorithm could hold back small writes and distort latency
            // figures.
            setsockopt(m_iFd, IPPROTO_TCP, TCP_NODELAY, &iOn, sizeof(iOn));
            return true;
        }
        // A listener that is not open yet (or just being reopened) refuses; anything else is final.
        if (errno != ECONNREFUSED || iWaited >= iTimeoutMS) {
            Close();
            return false;
        }
        SleepMS(2);
    }
}

bool CLoopbackSocket::SendAll(const char* pData, size_t uiLen)
{
    while (uiLen > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error return instead of a SIGPIPE that would end the process.
        const ssize_t iSent = send(m_iFd, pData, uiLen, MSG_NOSIGNAL);
        if (iSent < 0 && errno == EINTR) {
            continue;
        }
        if (iSent <= 0) {
            return false;
        }
        pData += iSent;
        uiLen -= static_cast<size_t>(iSent);
    }
    return true;
}

// Returns what one receive brought, possibly less than uiLen; 0 means the peer closed, a negative
// value an error.
ssize_t CLoopbackSocket::Recv(char* pBuffer, size_t uiLen)
{
    ssize_t iGot = 0;
    do {
        iGot = recv(m_iFd, pBuffer, uiLen, 0);
    } while (iGot < 0 && errno == EINTR);
    return iGot;
}

void CLoopbackSocket::Close()
{
    if (m_iFd >= 0) {
        close(m_iFd);
        m_iFd = -1;
    }
}

uint16_t CLoopbackSocket::FindFreePort()
{
    // This is the low end of the kernel's range for outgoing connections. Ports are picked below
    // it, so that no automatically assigned local port collides with the result.
    unsigned int uiHigh = 32768;
    if (FILE* pFile = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(pFile, "%u", &uiHigh) != 1) {
            uiHigh = 32768;
        }
        std::fclose(pFile);
    }
    const unsigned int uiLow = 10000;
    if (uiHigh <= uiLow + 1000) {
        return 0;
    }
    // From a place of this process's own, so that processes side by side rarely try the same.
    static std::atomic<unsigned int> s_uiNext(static_cast<unsigned int>(getpid()) * 7919u);
    for (unsigned int uiTry = 0; uiTry < uiHigh - uiLow; ++uiTry) {
        // With uiHigh 32768 there are 22768 candidates, so a counter of 50000 gives 10000 + 4464 =
        // 14464. The counter moves on with each try, so successive calls start at different ports.
        const uint16_t usPort = static_cast<uint16_t>(uiLow + s_uiNext++ % (uiHigh - uiLow));
        CLoopbackSocket probe;
        if (probe.Listen(usPort)) {
            return usPort;
        }
    }
    return 0;
}
