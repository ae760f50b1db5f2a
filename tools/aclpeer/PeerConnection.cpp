#include "aclpeer/PeerConnection.h"

#include "aclpeer/StopSignal.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

using Clock = std::chrono::steady_clock;

// Written data unacknowledged this long ends the connection: shorter than the receiver's 15 s
// inactivity limit, so the sender is reconnecting by the time the receiver cuts the connection,
// and long enough for several retransmissions on a slow or lossy path.
const unsigned int kUserTimeoutMS = 10000;
// An idle connection (between keep-alive lines) is probed after 5 s, then every second.
const int kKeepAliveIdleS = 5;
const int kKeepAliveIntervalS = 1;
const int kKeepAliveProbes = 5;
// TCP resends a SYN after one second; a fresh attempt every two seconds thus keeps a SYN going out
// about every second while the host is unreachable, and leaves a slow path a whole second to answer.
const std::chrono::milliseconds kConnectTimeout(2000);
const std::chrono::milliseconds kCloseTimeout(5000);
const int kWaitSliceMS = 100;
const int kCloseSliceMS = 10;
const std::chrono::milliseconds kRetryPause(250);
// A connection the host ends within this time of its first bytes was ended at once; this many
// such in a row are a port that does not take what aclpeer sends.
const std::chrono::milliseconds kEndedAtOnce(1000);
const unsigned int kEndedAtOnceLimit = 3;

void SleepFor(Clock::duration tWait)
{
    if (tWait <= Clock::duration::zero()) {
        return;
    }
    auto llNS = std::chrono::duration_cast<std::chrono::nanoseconds>(tWait).count();
    timespec tsWait{static_cast<time_t>(llNS / 1000000000LL), static_cast<long>(llNS % 1000000000LL)};
    nanosleep(&tsWait, nullptr);
}

// A non-blocking call that found nothing to do now, or was interrupted: try again.
bool IsRetryable(int iError)
{
    return iError == EAGAIN || iError == EWOULDBLOCK || iError == EINTR;
}

int MillisUntil(Clock::time_point tEnd, int iMaxMS)
{
    auto llLeft = std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - Clock::now()).count();
    return static_cast<int>(std::max<long long>(0, std::min<long long>(llLeft, iMaxMS)));
}

void SetLiveness(int fd)
{
    const int iOn = 1;
    setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &iOn, sizeof iOn);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepAliveIdleS, sizeof kKeepAliveIdleS);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepAliveIntervalS, sizeof kKeepAliveIntervalS);
    setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepAliveProbes, sizeof kKeepAliveProbes);
    setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUserTimeoutMS, sizeof kUserTimeoutMS);
}

std::string SocketError(int fd)
{
    int iError = 0;
    socklen_t uiLen = sizeof iError;
    getsockopt(fd, SOL_SOCKET, SO_ERROR, &iError, &uiLen);
    return iError != 0 ? std::strerror(iError) : "closed by the host";
}

}  // namespace

CPeerConnection::CPeerConnection(const std::string& strHost, int iPort, const T_PEER_TLS_OPTIONS& tls)
    : m_strHost(strHost), m_iPort(iPort), m_pTls(tls.bEnabled ? new CPeerTls(tls, strHost) : nullptr)
{
}

CPeerConnection::~CPeerConnection()
{
    Drop();
}

std::string CPeerConnection::Describe() const
{
    return m_strHost + ":" + std::to_string(m_iPort);
}

bool CPeerConnection::ConnectRetrying()
{
    bool bSaidWaiting = false;
    while (!CStopSignal::IsRequested() && !IsRefusedAtOnce()) {
        Clock::time_point tAttempt = Clock::now();
        if (TryConnect()) {
            std::fprintf(stderr, "aclpeer: connected to %s\n", Describe().c_str());
            return true;
        }
        if (m_bHandshakeFailed) {
            return false;
        }
        if (!bSaidWaiting) {
            std::fprintf(stderr, "aclpeer: waiting for %s ...\n", Describe().c_str());
            bSaidWaiting = true;
        }
        SleepFor(tAttempt + kRetryPause - Clock::now());
    }
    return false;
}

bool CPeerConnection::TryConnect()
{
    m_strReceived.clear();  // a new connection starts with nothing from the host
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pResults = nullptr;
    if (getaddrinfo(m_strHost.c_str(), std::to_string(m_iPort).c_str(), &hints, &pResults) != 0) {
        return false;
    }
    for (addrinfo* pAddr = pResults; pAddr && m_fd < 0 && !CStopSignal::IsRequested(); pAddr = pAddr->ai_next) {
        m_fd = ConnectWithin(*pAddr);
    }
    freeaddrinfo(pResults);
    m_tFirstBytes = Clock::now();
    m_bWritten = false;
    const E_TLS_BEGIN eBegin = m_fd >= 0 && m_pTls ? m_pTls->Begin(m_fd) : E_TLS_BEGIN::Accepted;
    if (eBegin == E_TLS_BEGIN::Dropped) {
        Fail("the TLS handshake ended before any alert (" + m_pTls->DropReason() + ")");
    }
    if (eBegin == E_TLS_BEGIN::Refused) {
        m_bHandshakeFailed = true;
        close(m_fd);
        m_fd = -1;
    }
    return m_fd >= 0;
}

int CPeerConnection::ConnectWithin(const addrinfo& addr) const
{
    int fd = socket(addr.ai_family, addr.ai_socktype | SOCK_NONBLOCK, addr.ai_protocol);
    if (fd < 0) {
        return -1;
    }
    SetLiveness(fd);
    if (connect(fd, addr.ai_addr, addr.ai_addrlen) != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    Clock::time_point tEnd = Clock::now() + kConnectTimeout;
    pollfd entry{fd, POLLOUT, 0};
    while (entry.revents == 0 && !CStopSignal::IsRequested() && Clock::now() < tEnd) {
        poll(&entry, 1, MillisUntil(tEnd, kWaitSliceMS));
    }
    int iError = -1;
    socklen_t uiLen = sizeof iError;
    if (entry.revents == 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &iError, &uiLen) != 0 || iError != 0) {
        close(fd);
        return -1;
    }
    // The TLS session blocks; plain writes ask for no waiting themselves.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int CPeerConnection::WaitFor(short iEvents, int iMS, int iAlsoFd)
{
    // iAlsoFd (the source's) only ends the wait early.
    pollfd aEntries[2] = {{m_fd, static_cast<short>(iEvents | POLLIN | POLLRDHUP), 0}, {iAlsoFd, POLLIN, 0}};
    const pollfd& entry = aEntries[0];
    if (poll(aEntries, iAlsoFd >= 0 ? 2 : 1, iMS) <= 0) {
        return 0;
    }
    if ((entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
        Fail(SocketError(m_fd));
        return -1;
    }
    if ((entry.revents & (POLLIN | POLLRDHUP)) != 0 && ReadsEnd()) {
        Fail(m_pTls ? "closed by the host (TLS)" : "closed by the host");
        return -1;
    }
    return entry.revents & iEvents;
}

bool CPeerConnection::ReadsEnd()
{
    if (m_bKeepReceived) {
        return !ReadReceived();
    }
    if (m_pTls) {
        return true;
    }
    // Bytes from a receiver that writes nothing are dropped, so they do not keep the socket readable.
    char sBuffer[512];
    ssize_t iRead = recv(m_fd, sBuffer, sizeof sBuffer, MSG_DONTWAIT);
    return iRead == 0 || (iRead < 0 && !IsRetryable(errno));
}

bool CPeerConnection::SendAll(const std::string& strData)
{
    if (!m_bWritten) {
        m_tFirstBytes = Clock::now();
        m_bWritten = true;
    }
    std::size_t uiSent = 0;
    while (uiSent < strData.size()) {
        if (CStopSignal::IsRequested()) {
            return false;
        }
        int iReady = WaitFor(POLLOUT, kWaitSliceMS);
        if (iReady < 0) {
            return false;
        }
        if (iReady == 0) {
            continue;
        }
        if (m_pTls) {
            if (!m_pTls->SendAll(strData)) {
                Fail("TLS write failed");
                return false;
            }
            return true;
        }
        ssize_t iSent = send(m_fd, strData.data() + uiSent, strData.size() - uiSent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (iSent < 0 && IsRetryable(errno)) {
            continue;
        }
        if (iSent <= 0) {
            Fail(std::strerror(errno));
            return false;
        }
        uiSent += static_cast<std::size_t>(iSent);
    }
    return true;
}

bool CPeerConnection::Watch(int iMS, int iAlsoFd)
{
    return WaitFor(0, iMS, iAlsoFd) >= 0;
}

bool CPeerConnection::ReadReceived()
{
    char sBuffer[4096];
    if (m_pTls) {
        do {
            const int iRead = m_pTls->Read(sBuffer, sizeof sBuffer);
            if (iRead <= 0) {
                return false;
            }
            m_strReceived.append(sBuffer, static_cast<std::size_t>(iRead));
        } while (m_pTls->HasPending());
        return true;
    }
    const ssize_t iRead = recv(m_fd, sBuffer, sizeof sBuffer, MSG_DONTWAIT);
    if (iRead > 0) {
        m_strReceived.append(sBuffer, static_cast<std::size_t>(iRead));
        return true;
    }
    return iRead < 0 && IsRetryable(errno);
}

std::string CPeerConnection::TakeReceived()
{
    std::string strReceived;
    strReceived.swap(m_strReceived);
    return strReceived;
}

bool CPeerConnection::Close()
{
    if (m_fd < 0) {
        return false;
    }
    if (!OutlivedFirstBytes()) {
        if (!IsRefusedAtOnce()) {
            SayRefusedAtOnce();
        }
        return false;
    }
    if (m_pTls) {
        m_pTls->End();
    }
    shutdown(m_fd, SHUT_WR);
    bool bAcknowledged = WaitAcknowledged();
    close(m_fd);
    m_fd = -1;
    return bAcknowledged;
}

// A port that refuses what it is sent ends the connection within moments of the first bytes, and
// TCP acknowledges them all the same; a plain run shorter than that waits the moment out, so that
// a refusal is never taken for an end as planned. Acknowledged delivery has its confirmations.
bool CPeerConnection::OutlivedFirstBytes()
{
    const Clock::time_point tVerdict = m_tFirstBytes + kEndedAtOnce;
    while (m_bWritten && !m_bKeepReceived && Clock::now() < tVerdict) {
        if (WaitFor(0, MillisUntil(tVerdict, kWaitSliceMS)) < 0) {
            return false;
        }
    }
    return true;
}

bool CPeerConnection::WaitAcknowledged()
{
    Clock::time_point tEnd = Clock::now() + kCloseTimeout;
    for (;;) {
        // A reset empties the send queue too, so the error is looked at before the queue.
        pollfd entry{m_fd, 0, 0};
        poll(&entry, 1, 0);
        if ((entry.revents & POLLERR) != 0) {
            return false;
        }
        int iUnacknowledged = 0;
        if (ioctl(m_fd, SIOCOUTQ, &iUnacknowledged) != 0) {
            return false;
        }
        if (iUnacknowledged == 0) {
            return true;
        }
        if (Clock::now() >= tEnd) {
            return false;
        }
        SleepFor(std::chrono::milliseconds(kCloseSliceMS));
    }
}

void CPeerConnection::Fail(const std::string& strReason)
{
    std::fprintf(stderr, "aclpeer: connection to %s lost: %s\n", Describe().c_str(), strReason.c_str());
    m_uiEndedAtOnce = Clock::now() - m_tFirstBytes < kEndedAtOnce ? m_uiEndedAtOnce + 1 : 0;
    Drop();
    if (IsRefusedAtOnce()) {
        SayRefusedAtOnce();
    }
}

bool CPeerConnection::IsRefusedAtOnce() const
{
    return m_uiEndedAtOnce >= kEndedAtOnceLimit;
}

// Names only what aclpeer was not already doing.
void CPeerConnection::SayRefusedAtOnce() const
{
    std::string strLikely;
    if (!m_pTls) {
        strLikely = "wants TLS (--tls)";
    }
    if (!m_bKeepReceived) {
        strLikely += strLikely.empty() ? "wants " : " or ";
        strLikely += "acknowledged delivery (--ack --spool DIR)";
    }
    strLikely += strLikely.empty() ? "" : ", or the host ";
    const std::string strEnded = m_uiEndedAtOnce > 1 ? "ended " + std::to_string(m_uiEndedAtOnce) +
                                                           " connections in a row right after their first bytes"
                                                     : "ended the connection right after its first bytes";
    std::fprintf(stderr,
                 "aclpeer: %s %s: the port likely %sdoes not allow this sender's address (Allowed Senders); giving "
                 "up\n",
                 Describe().c_str(), strEnded.c_str(), strLikely.c_str());
}

void CPeerConnection::Drop()
{
    if (m_fd < 0) {
        return;
    }
    if (m_pTls) {
        m_pTls->End();
    }
    close(m_fd);
    m_fd = -1;
}
