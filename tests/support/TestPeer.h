// Internal: the OnGuard side as the tests play it: a TCP client on loopback that sends
// sequence-numbered lines or any bytes, and reads the lines that acknowledged delivery sends back.
#ifndef TESTS_SUPPORT_TEST_PEER_H
#define TESTS_SUPPORT_TEST_PEER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/support/Wait.h"

// One peer connection to 127.0.0.1. Its sequence lines carry the peer's connection number and
// numbers counting from 0 (CSequenceChecker), so the host can tell what arrived of what was sent.
class CTestPeer {
public:
    explicit CTestPeer(uint32_t uiConn = 1);
    ~CTestPeer();

    CTestPeer(const CTestPeer&) = delete;
    CTestPeer& operator=(const CTestPeer&) = delete;

    // Connects from this loopback address (such as 127.0.0.2) instead of 127.0.0.1.
    void SetSource(const std::string& strSource) { m_strSource = strSource; }
    // Creates the socket now; Connect uses it for its first attempt.
    void Prepare();
    // Asks for a receive buffer of about iBytes (before Connect), so that a peer that does not
    // read fills it soon.
    void SetReceiveBuffer(int iBytes);
    // Retries a refused connection until iTimeoutMS has passed.
    bool Connect(uint16_t usPort, int iTimeoutMS = kWaitMS);
    bool IsOpen() const { return m_iSocket >= 0; }

    bool Send(const std::string& strBytes) { return Send(strBytes.data(), strBytes.size()); }
    bool Send(const char* pBytes, std::size_t uiLen);
    // Sends strBytes in pieces of uiPieceSize bytes, one system call each.
    bool SendInPieces(const std::string& strBytes, std::size_t uiPieceSize);
    // The next uiCount sequence lines, written in large blocks; false once the connection fails.
    bool SendLines(uint32_t uiCount, int iPanel = 3, int iDevice = 5);
    // uiLen bytes of one unfinished line, no line feed among them.
    bool SendFiller(std::size_t uiLen);

    // The next line the model sent, without its line feed; false when none came within the time
    // or the connection ended first.
    bool ReadLine(std::string& strLine, int iTimeoutMS = kWaitMS);
    // Whether the model's TCP has acknowledged every byte sent, within the time.
    bool WaitSent(int iTimeoutMS = kWaitMS);
    // Whether the model closed the connection within the time (end of stream or reset).
    bool WaitForClose(int iTimeoutMS);
    // Ends the connection with a reset (SO_LINGER 0), so unread bytes are dropped.
    void Reset();
    // Ends the connection in order.
    void Close();
    // Forgets the connection without a word to the other side, as a host that restarted does:
    // no FIN, no reset, until a segment from the other side meets the missing socket. Needs
    // CAP_NET_ADMIN (TCP repair mode); false, with the connection left open, without it.
    bool Vanish();
    // The local port of the connection, or 0 when there is none.
    uint16_t LocalPort() const;

    uint32_t Conn() const { return m_uiConn; }
    // Sequence lines handed to the socket so far.
    uint32_t Sent() const { return m_uiNextSeq; }

    // Peer connections made by all peers of the process (for a suite's figures).
    static uint64_t ConnectionCount();

private:
    bool TryConnect(uint16_t usPort);

    int m_iSocket;
    std::string m_strReceived;  // bytes read from the model and not yet taken as a line
    uint32_t m_uiConn;
    uint32_t m_uiNextSeq;
    std::string m_strSource;
};

#endif
