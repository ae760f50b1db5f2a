/*
 * Plays one TCP client over a blocking socket on loopback. Connect makes a socket through Prepare
 * and retries on a fresh one until its deadline; after that the Send family writes, and ReadLine
 * cuts the incoming bytes at line feeds, keeping the rest in m_strReceived for the next call.
 * Close, Reset and Vanish each end the connection and set m_iSocket to -1, the mark of a closed
 * peer. The line number in m_uiNextSeq outlives a connection, so a peer that reconnects goes on
 * counting. The connection total is shared by the peers of the process, under its own mutex.
 */
#include "tests/support/TestPeer.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/LoopbackAddress.h"
#include "tests/support/SequenceChecker.h"

namespace {

const std::size_t kBlockSize = 64 * 1024;
const int kRetryMS = 10;
const int kPollStepMS = 100;
std::mutex g_mutexConnections;
uint64_t g_ullConnections = 0;

}  // namespace

CTestPeer::CTestPeer(uint32_t uiConn) : m_iSocket(-1), m_strReceived(), m_uiConn(uiConn), m_uiNextSeq(0)
{
}

CTestPeer::~CTestPeer()
{
    Close();
}

void CTestPeer::Prepare()
{
    if (m_iSocket < 0) {
        m_iSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    }
}

void CTestPeer::SetReceiveBuffer(int iBytes)
{
    Prepare();
    ::setsockopt(m_iSocket, SOL_SOCKET, SO_RCVBUF, &iBytes, sizeof(iBytes));
}

bool CTestPeer::Connect(uint16_t usPort, int iTimeoutMS)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMS);
    for (;;) {
        if (TryConnect(usPort)) {
            std::lock_guard<std::mutex> lock(g_mutexConnections);
            ++g_ullConnections;
            return true;
        }
        // Each retry gets a new socket, because one whose connect failed is not portably usable
        // again; an option set by SetReceiveBuffer goes with the old one.
        Close();
        // Checked after an attempt, so a time-out of 0 still tries once.
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMS));
    }
}

bool CTestPeer::TryConnect(uint16_t usPort)
{
    Prepare();
    if (!m_strSource.empty()) {
        // Port 0 leaves the source port to the kernel; only the address is fixed.
        sockaddr_in source = LoopbackAddress(0);
        inet_pton(AF_INET, m_strSource.c_str(), &source.sin_addr);
        if (::bind(m_iSocket, reinterpret_cast<const sockaddr*>(&source), sizeof(source)) != 0) {
            return false;
        }
    }
    const sockaddr_in address = LoopbackAddress(usPort);
    return ::connect(m_iSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
}

bool CTestPeer::Send(const char* pBytes, std::size_t uiLen)
{
    while (uiLen > 0 && m_iSocket >= 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error; otherwise SIGPIPE
        // would by default end the test process. send may also take only part of the bytes, so the
        // loop moves on by what it took.
        const ssize_t iSent = ::send(m_iSocket, pBytes, uiLen, MSG_NOSIGNAL);
        if (iSent < 0 && errno == EINTR) {
            continue;
        }
        if (iSent <= 0) {
            return false;
        }
        pBytes += iSent;
        uiLen -= static_cast<std::size_t>(iSent);
    }
    return uiLen == 0;
}

bool CTestPeer::SendInPieces(const std::string& strBytes, std::size_t uiPieceSize)
{
    for (std::size_t uiPos = 0; uiPos < strBytes.size(); uiPos += uiPieceSize) {
        if (!Send(strBytes.substr(uiPos, uiPieceSize))) {
            return false;
        }
    }
    return true;
}

bool CTestPeer::SendLines(uint32_t uiCount, int iPanel, int iDevice)
{
    // Lines are appended until the block holds at least kBlockSize bytes, so the last one may run
    // past it; the extra kMaxLineLength is room for that line. With 68-byte lines, 963 make 65484
    // bytes, and the 964th brings 65552 and triggers the send.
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
        // Counted only once the whole block went out, so after a failed Send the numbers of that
        // block are not in Sent().
        m_uiNextSeq += uiBlockLines;
        uiFill = 0;
        uiBlockLines = 0;
    }
    return true;
}

bool CTestPeer::SendFiller(std::size_t uiLen)
{
    const std::vector<char> vBlock(kBlockSize, 'x');
    while (uiLen > 0) {
        const std::size_t uiPart = uiLen < kBlockSize ? uiLen : kBlockSize;
        if (!Send(vBlock.data(), uiPart)) {
            return false;
        }
        uiLen -= uiPart;
    }
    return true;
}

bool CTestPeer::ReadLine(std::string& strLine, int iTimeoutMS)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMS);
    for (;;) {
        const std::size_t uiFeed = m_strReceived.find('\n');
        if (uiFeed != std::string::npos) {
            strLine = m_strReceived.substr(0, uiFeed);
            m_strReceived.erase(0, uiFeed + 1);
            return true;
        }
        if (m_iSocket < 0) {
            return false;
        }
        // Looked at once even with no time left, so a time-out of 0 sees what has arrived.
        pollfd fd {m_iSocket, POLLIN, 0};
        if (::poll(&fd, 1, iTimeoutMS > 0 ? kPollStepMS : 0) <= 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            continue;
        }
        char sBuffer[4096];
        const ssize_t iRead = ::recv(m_iSocket, sBuffer, sizeof(sBuffer), 0);
        if (iRead <= 0) {
            return false;
        }
        m_strReceived.append(sBuffer, static_cast<std::size_t>(iRead));
    }
}

bool CTestPeer::WaitSent(int iTimeoutMS)
{
    return WaitUntil(
        [this]() {
            int iUnacknowledged = 0;
            // SIOCOUTQ counts the bytes still in the send queue, so 0 means that the other side's
            // TCP has them, not that its program has read them. A closed peer never passes and
            // waits out the time.
            return m_iSocket >= 0 && ::ioctl(m_iSocket, SIOCOUTQ, &iUnacknowledged) == 0 && iUnacknowledged == 0;
        },
        iTimeoutMS);
}

bool CTestPeer::WaitForClose(int iTimeoutMS)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMS);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd {m_iSocket, POLLIN, 0};
        if (::poll(&fd, 1, kPollStepMS) <= 0) {
            continue;
        }
        // Bytes that arrive meanwhile are read and dropped one at a time, since the end of the
        // stream shows only behind them; ReadLine will not see them.
        char cByte = 0;
        if (::recv(m_iSocket, &cByte, 1, 0) <= 0) {
            return true;
        }
    }
    return false;
}

void CTestPeer::Reset()
{
    if (m_iSocket < 0) {
        return;
    }
    linger option;
    option.l_onoff = 1;
    option.l_linger = 0;
    ::setsockopt(m_iSocket, SOL_SOCKET, SO_LINGER, &option, sizeof(option));
    Close();
}

void CTestPeer::Close()
{
    if (m_iSocket < 0) {
        return;
    }
    ::close(m_iSocket);
    m_iSocket = -1;
    m_strReceived.clear();
}

uint64_t CTestPeer::ConnectionCount()
{
    std::lock_guard<std::mutex> lock(g_mutexConnections);
    return g_ullConnections;
}

bool CTestPeer::Vanish()
{
    const int iOn = 1;
    if (m_iSocket < 0 || ::setsockopt(m_iSocket, IPPROTO_TCP, TCP_REPAIR, &iOn, sizeof(iOn)) != 0) {
        return false;
    }
    ::close(m_iSocket);
    m_iSocket = -1;
    return true;
}

uint16_t CTestPeer::LocalPort() const
{
    sockaddr_in address {};
    socklen_t uiLen = sizeof(address);
    if (m_iSocket < 0 || ::getsockname(m_iSocket, reinterpret_cast<sockaddr*>(&address), &uiLen) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}
