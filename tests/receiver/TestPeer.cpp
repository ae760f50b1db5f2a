/*
 * Gives tests a TCP client on loopback and a way to occupy a port, using blocking POSIX sockets. A
 * test picks a port, connects a peer to it with retries, sends bytes whole or in pieces, and can
 * wait for the other side to close. Both classes own one descriptor, with -1 for none, and close
 * it in their destructors.
 */
#include "TestPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace {

// Takes port and address in host byte order, the order of the INADDR_ constants, and swaps both.
sockaddr_in AnyAddress(uint16_t uiPort, in_addr_t address)
{
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uiPort);
    addr.sin_addr.s_addr = htonl(address);
    return addr;
}

}  // namespace

uint16_t PickFreePort()
{
    for (;;) {
        int iFd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr = AnyAddress(0, INADDR_ANY);
        socklen_t len = sizeof(addr);
        uint16_t uiPort = 0;
        // Binding to port 0 makes the kernel choose, and getsockname reads the choice back into
        // addr. If either call fails, uiPort stays 0 and the loop tries again.
        if (bind(iFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
            getsockname(iFd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            uiPort = ntohs(addr.sin_port);
        }
        close(iFd);
        if (uiPort >= 1024) {
            return uiPort;
        }
    }
}

TestPeer::~TestPeer()
{
    Close();
}

void TestPeer::Prepare()
{
    if (m_iFd < 0) {
        m_iFd = socket(AF_INET, SOCK_STREAM, 0);
    }
}

bool TestPeer::Connect(uint16_t uiPort, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        Prepare();
        sockaddr_in addr = AnyAddress(uiPort, INADDR_LOOPBACK);
        if (connect(m_iFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
            return true;
        }
        // POSIX leaves a socket unspecified after a failed connect, so the next round gets a new
        // one from Prepare.
        Close();
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool TestPeer::Send(const std::string& strData)
{
    std::size_t uiSent = 0;
    while (uiSent < strData.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error instead of a SIGPIPE that would end the test process.
        ssize_t iCount = send(m_iFd, strData.data() + uiSent, strData.size() - uiSent, MSG_NOSIGNAL);
        if (iCount < 0 && errno == EINTR) {
            continue;
        }
        if (iCount <= 0) {
            return false;
        }
        uiSent += static_cast<std::size_t>(iCount);
    }
    return true;
}

bool TestPeer::SendInPieces(const std::string& strData, std::size_t uiPieceSize)
{
    for (std::size_t uiPos = 0; uiPos < strData.size(); uiPos += uiPieceSize) {
        if (!Send(strData.substr(uiPos, uiPieceSize))) {
            return false;
        }
    }
    return true;
}

bool TestPeer::WaitForClose(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd {m_iFd, POLLIN, 0};
        // Waits in slices of 100 ms, so the call can overrun its timeout by about one slice.
        if (poll(&fd, 1, 100) <= 0) {
            continue;
        }
        char cByte = 0;
        ssize_t iCount = recv(m_iFd, &cByte, 1, 0);
        // 0 is an orderly close and a negative result, such as a reset, counts as closed too. A
        // byte that did arrive is dropped and the wait goes on.
        if (iCount <= 0) {
            return true;
        }
    }
    return false;
}

void TestPeer::Close()
{
    if (m_iFd >= 0) {
        close(m_iFd);
        m_iFd = -1;
    }
}

PortBlocker::PortBlocker(uint16_t uiPort)
{
    m_iFd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = AnyAddress(uiPort, INADDR_ANY);
    if (bind(m_iFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(m_iFd, 1) != 0) {
        // Sets m_iFd back to -1, so IsHolding answers false when the port could not be taken.
        Release();
    }
}

PortBlocker::~PortBlocker()
{
    Release();
}

void PortBlocker::Release()
{
    if (m_iFd >= 0) {
        close(m_iFd);
        m_iFd = -1;
    }
}
