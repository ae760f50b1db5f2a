/*
 * Plays a TCP client on loopback that can send numbered lines or raw bytes and end its connection
 * in order or by reset, and also holds and probes ports. Each object owns one socket descriptor,
 * with -1 meaning none, and its destructor closes what is still open. Both bulk senders go through
 * Send, and a block of lines counts as sent only once Send has taken all of it. Successful
 * connections of all peers add to one counter guarded by a mutex.
 */
#include "tests/fault/FaultPeer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/fault/SequenceChecker.h"

namespace {

const std::size_t kBlockSize = 64 * 1024;
std::mutex g_mutexPeerConnections;
uint64_t g_ullPeerConnections = 0;

// Port and address are stored in network byte order. Port 0 asks the kernel to choose one, which
// FindFreePort relies on.
sockaddr_in LoopbackAddress(uint16_t usPort)
{
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(usPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// One connection attempt; the socket, or -1 with errno set.
int TryConnect(uint16_t usPort)
{
    const int iSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (iSocket < 0) {
        return -1;
    }
    const sockaddr_in address = LoopbackAddress(usPort);
    if (::connect(iSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        return iSocket;
    }
    // close may overwrite errno, and IsRefused still needs the error from connect.
    const int iError = errno;
    ::close(iSocket);
    errno = iError;
    return -1;
}

}  // namespace

CFaultPeer::CFaultPeer(uint32_t uiConn) : m_iSocket(-1), m_uiConn(uiConn), m_uiNextSeq(0)
{
}

CFaultPeer::~CFaultPeer()
{
    Close();
}

// Tries at least once, even with a time-out of 0, because the deadline is checked after a failed
// attempt. Expects no open socket, since m_iSocket is overwritten.
bool CFaultPeer::Connect(uint16_t usPort, int iTimeoutMS)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMS);
    for (;;) {
        m_iSocket = TryConnect(usPort);
        if (m_iSocket >= 0) {
            std::lock_guard<std::mutex> lock(g_mutexPeerConnections);
            ++g_ullPeerConnections;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool CFaultPeer::Send(const char* pBytes, std::size_t uiLen)
{
    while (uiLen > 0 && m_iSocket >= 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; otherwise SIGPIPE
        // could end the test process.
        const ssize_t iSent = ::send(m_iSocket, pBytes, uiLen, MSG_NOSIGNAL);
        if (iSent < 0 && errno == EINTR) {
            continue;
        }
        if (iSent <= 0) {
            return false;
        }
        // The kernel may take only part: of 100 bytes with 60 taken, the next round sends the
        // remaining 40.
        pBytes += iSent;
        uiLen -= static_cast<std::size_t>(iSent);
    }
    return uiLen == 0;
}

bool CFaultPeer::SendLines(uint32_t uiCount, int iPanel, int iDevice)
{
    // A line is added only while uiFill is below kBlockSize, so room for one longest line beyond
    // it is enough.
    std::vector<char> vBlock(kBlockSize + CSequenceChecker::kMaxLineLength);
    std::size_t uiFill = 0;
    uint32_t uiBlockLines = 0;
    for (uint32_t i = 0; i < uiCount; ++i) {
        uiFill += CSequenceChecker::FormatLine(&vBlock[uiFill], m_uiConn, m_uiNextSeq + uiBlockLines, iPanel, iDevice);
        ++uiBlockLines;
        if (uiFill < kBlockSize && i + 1 < uiCount) {
            continue;
        }
        if (!Send(vBlock.data(), uiFill)) {
            return false;
        }
        // After a failed Send the count stays at the last full block, although part of the failed
        // one may have gone out.
        m_uiNextSeq += uiBlockLines;
        uiFill = 0;
        uiBlockLines = 0;
    }
    return true;
}

bool CFaultPeer::SendFiller(std::size_t uiLen)
{
    const std::vector<char> vBlock(kBlockSize, 'x');
    while (uiLen > 0) {
        // 150000 bytes go out as 65536, 65536 and 18928.
        const std::size_t uiPart = uiLen < kBlockSize ? uiLen : kBlockSize;
        if (!Send(vBlock.data(), uiPart)) {
            return false;
        }
        uiLen -= uiPart;
    }
    return true;
}

void CFaultPeer::Reset()
{
    if (m_iSocket < 0) {
        return;
    }
    linger option;
    option.l_onoff = 1;
    option.l_linger = 0;
    ::setsockopt(m_iSocket, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
    ::close(m_iSocket);
    m_iSocket = -1;
}

void CFaultPeer::Close()
{
    if (m_iSocket < 0) {
        return;
    }
    ::close(m_iSocket);
    // Keeps the destructor from closing a descriptor number that may have been reused by then.
    m_iSocket = -1;
}

CPortBlocker::CPortBlocker(uint16_t usPort) : m_iSocket(::socket(AF_INET, SOCK_STREAM, 0))
{
    if (m_iSocket < 0) {
        return;
    }
    // Held the way a server holds it: on all addresses, listening.
    sockaddr_in address = LoopbackAddress(usPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(m_iSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(m_iSocket, 1) != 0) {
        Free();
    }
}

CPortBlocker::~CPortBlocker()
{
    Free();
}

void CPortBlocker::Free()
{
    if (m_iSocket >= 0) {
        ::close(m_iSocket);
        m_iSocket = -1;
    }
}

uint16_t FindFreePort()
{
    const int iSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (iSocket < 0) {
        return 0;
    }
    sockaddr_in address = LoopbackAddress(0);
    socklen_t uiLen = sizeof(address);
    uint16_t usPort = 0;
    if (::bind(iSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(iSocket, reinterpret_cast<sockaddr*>(&address), &uiLen) == 0) {
        usPort = ntohs(address.sin_port);
    }
    ::close(iSocket);
    // Returns 0 on failure. Nothing reserves the port after the close.
    return usPort;
}

bool IsRefused(uint16_t usPort)
{
    const int iSocket = TryConnect(usPort);
    if (iSocket >= 0) {
        ::close(iSocket);
        return false;
    }
    // Other errors also give false, so false does not prove that something listens.
    return errno == ECONNREFUSED;
}

uint64_t PeerConnectionCount()
{
    std::lock_guard<std::mutex> lock(g_mutexPeerConnections);
    return g_ullPeerConnections;
}
