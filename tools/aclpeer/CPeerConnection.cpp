/*
 * Opens the socket to the host and writes to it, with m_fd as the one sign of a live connection: a
 * descriptor while connected, -1 otherwise. ConnectRetrying calls TryConnect until an attempt
 * succeeds, and a failed send closes the socket, so the caller has to connect again before sending
 * more. With TLS, m_pTls outlives the single connection and starts a new session on each socket.
 */
#include "aclpeer/CPeerConnection.h"

#include "aclpeer/CStopSignal.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

void SleepMS(unsigned int uiMS)
{
    // 1500 ms becomes 1 s and 500000000 ns, as tv_nsec must stay below one second. A signal ends
    // the sleep early, so a stop request is seen sooner.
    timespec tsWait{static_cast<time_t>(uiMS / 1000), static_cast<long>(uiMS % 1000) * 1000000L};
    nanosleep(&tsWait, nullptr);
}

}  // namespace

CPeerConnection::CPeerConnection(const std::string& strHost, int iPort, const T_PEER_TLS_OPTIONS& tls)
    : m_strHost(strHost), m_iPort(iPort), m_pTls(tls.bEnabled ? new CPeerTls(tls, strHost) : nullptr)
{
}

CPeerConnection::~CPeerConnection()
{
    Close();
}

std::string CPeerConnection::Describe() const
{
    return m_strHost + ":" + std::to_string(m_iPort);
}

bool CPeerConnection::ConnectRetrying(unsigned int uiRetryMS)
{
    bool bSaidWaiting = false;
    while (!CStopSignal::IsRequested() && !m_bHandshakeFailed) {
        if (TryConnect()) {
            std::fprintf(stderr, "aclpeer: connected to %s\n", Describe().c_str());
            return true;
        }
        if (!bSaidWaiting) {
            std::fprintf(stderr, "aclpeer: waiting for %s ...\n", Describe().c_str());
            bSaidWaiting = true;
        }
        SleepMS(uiRetryMS);
    }
    return false;
}

bool CPeerConnection::TryConnect()
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pResults = nullptr;
    if (getaddrinfo(m_strHost.c_str(), std::to_string(m_iPort).c_str(), &hints, &pResults) != 0) {
        return false;
    }
    // A name may resolve to several addresses; the first that accepts is kept, and a refused
    // socket is closed before the next try.
    for (addrinfo* pAddr = pResults; pAddr && m_fd < 0; pAddr = pAddr->ai_next) {
        int fd = socket(pAddr->ai_family, pAddr->ai_socktype, pAddr->ai_protocol);
        if (fd < 0) {
            continue;
        }
        if (connect(fd, pAddr->ai_addr, pAddr->ai_addrlen) == 0) {
            m_fd = fd;
            break;
        }
        close(fd);
    }
    freeaddrinfo(pResults);
    if (m_fd >= 0 && m_pTls && !m_pTls->Begin(m_fd)) {
        m_bHandshakeFailed = true;
        close(m_fd);
        m_fd = -1;
    }
    return m_fd >= 0;
}

bool CPeerConnection::IsClosedByPeer() const
{
    pollfd entry{m_fd, POLLIN, 0};
    if (poll(&entry, 1, 0) <= 0) {
        return false;
    }
    char cByte = 0;
    // Peeking leaves the byte unread. A result of 0 is an orderly close; EAGAIN and EINTR say
    // nothing about the peer, while other errors, such as a reset, count as closed.
    ssize_t iRead = recv(m_fd, &cByte, 1, MSG_DONTWAIT | MSG_PEEK);
    return iRead == 0 || (iRead > 0 && m_pTls) || (iRead < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

bool CPeerConnection::SendAll(const std::string& strData)
{
    if (m_pTls) {
        if (m_pTls->SendAll(strData)) {
            return true;
        }
        m_pTls->End();
        close(m_fd);
        m_fd = -1;
        return false;
    }
    std::size_t uiSent = 0;
    while (uiSent < strData.size()) {
        // MSG_NOSIGNAL makes a broken connection an error return here instead of a SIGPIPE that
        // would end the process.
        ssize_t iSent = send(m_fd, strData.data() + uiSent, strData.size() - uiSent, MSG_NOSIGNAL);
        if (iSent < 0 && errno == EINTR && !CStopSignal::IsRequested()) {
            continue;
        }
        if (iSent <= 0) {
            close(m_fd);
            m_fd = -1;
            return false;
        }
        uiSent += static_cast<std::size_t>(iSent);
    }
    return true;
}

void CPeerConnection::Close()
{
    if (m_fd < 0) {
        return;
    }
    // End sends its close_notify through the socket, so it has to come before the shutdown.
    if (m_pTls) {
        m_pTls->End();
    }
    shutdown(m_fd, SHUT_WR);
    close(m_fd);
    m_fd = -1;
}
