// Internal: test helpers for the network side: free listening ports and an OnGuard-side peer
// that connects to the model over loopback.
#ifndef TESTS_RECEIVER_TEST_PEER_H
#define TESTS_RECEIVER_TEST_PEER_H

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

// A port from 1024 to 65535 that nobody listens on right now (the kernel's choice for port 0).
uint16_t PickFreePort();

// A plain POSIX TCP client on 127.0.0.1; the model never writes, so the peer only sends.
class TestPeer {
public:
    TestPeer() = default;
    ~TestPeer();
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    // Creates the socket now; Connect uses it for its first attempt.
    void Prepare();
    // Retries refused connects until the model listens or the time is up.
    bool Connect(uint16_t uiPort, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool Send(const std::string& strData);
    // Sends strData in pieces of uiPieceSize bytes, one system call each.
    bool SendInPieces(const std::string& strData, std::size_t uiPieceSize);
    // Whether the model closed the connection within the time.
    bool WaitForClose(std::chrono::milliseconds timeout);
    void Close();

private:
    int m_iFd = -1;
};

// Listens on uiPort of all local IPv4 addresses without address reuse, as another program would.
class PortBlocker {
public:
    explicit PortBlocker(uint16_t uiPort);
    ~PortBlocker();
    PortBlocker(const PortBlocker&) = delete;
    PortBlocker& operator=(const PortBlocker&) = delete;

    bool IsHolding() const { return m_iFd >= 0; }
    void Release();

private:
    int m_iFd = -1;
};

#endif
