// Internal: the OnGuard side as the fault suite plays it: a TCP peer on loopback that sends
// sequence-numbered lines or any bytes, and a program that holds a port.
#ifndef TESTS_FAULT_FAULT_PEER_H
#define TESTS_FAULT_FAULT_PEER_H

#include <cstddef>
#include <cstdint>
#include <string>

// One peer connection to 127.0.0.1. Its lines carry the peer's connection number and numbers
// counting from 0 (CSequenceChecker), so the host can tell what arrived of what was sent.
class CFaultPeer {
public:
    explicit CFaultPeer(uint32_t uiConn);
    ~CFaultPeer();

    CFaultPeer(const CFaultPeer&) = delete;
    CFaultPeer& operator=(const CFaultPeer&) = delete;

    // Retries a refused connection until iTimeoutMS has passed.
    bool Connect(uint16_t usPort, int iTimeoutMS);
    bool IsOpen() const { return m_iSocket >= 0; }

    bool Send(const std::string& strBytes) { return Send(strBytes.data(), strBytes.size()); }
    bool Send(const char* pBytes, std::size_t uiLen);
    // The next uiCount sequence lines, written in large blocks; false once the connection fails.
    bool SendLines(uint32_t uiCount, int iPanel = 3, int iDevice = 5);
    // uiLen bytes of one unfinished line, no line feed among them.
    bool SendFiller(std::size_t uiLen);

    // Ends the connection with a reset (SO_LINGER 0), so unread bytes are dropped.
    void Reset();
    // Ends the connection in order.
    void Close();

    uint32_t Conn() const { return m_uiConn; }
    // Sequence lines handed to the socket so far.
    uint32_t Sent() const { return m_uiNextSeq; }

private:
    int m_iSocket;
    uint32_t m_uiConn;
    uint32_t m_uiNextSeq;
};

// Another program's listening socket on a port, on all addresses, as long as it lives.
class CPortBlocker {
public:
    explicit CPortBlocker(uint16_t usPort);
    ~CPortBlocker();

    CPortBlocker(const CPortBlocker&) = delete;
    CPortBlocker& operator=(const CPortBlocker&) = delete;

    bool IsHolding() const { return m_iSocket >= 0; }
    void Free();

private:
    int m_iSocket;
};

// A TCP port on 127.0.0.1 that the kernel just handed out, and freed again.
uint16_t FindFreePort();
// True when nothing listens on the port: a connection to it is refused.
bool IsRefused(uint16_t usPort);
// Peer connections made by all peers of the process (for the suite's figures).
uint64_t PeerConnectionCount();

#endif
