// Internal: another program's listening socket on a port, for tests of a port held elsewhere.
#ifndef TESTS_SUPPORT_PORT_BLOCKER_H
#define TESTS_SUPPORT_PORT_BLOCKER_H

#include <cstdint>

// Listens on the port of all local IPv4 addresses without address reuse, as long as it lives;
// a child process started meanwhile does not inherit the socket.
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

#endif
