// Internal: CReservedPort, a loopback port for a program that this process starts and that binds
// the port itself.
#ifndef BENCH_RESERVED_PORT_H
#define BENCH_RESERVED_PORT_H

#include <cstdint>

// A port found free and let go may be taken before the program binds it: by any program's
// outgoing connection or bind to port 0, which the system serves from its ephemeral range, or by
// another run of the benchmark. So the port comes from outside that range, and a run holds a lock
// on each port it hands out for as long as the reservation lives.
class CReservedPort {
public:
    CReservedPort();
    ~CReservedPort();
    CReservedPort(const CReservedPort&) = delete;
    CReservedPort& operator=(const CReservedPort&) = delete;

    // 0 when no port was free.
    uint16_t Port() const { return m_usPort; }

private:
    bool TryReserve(uint16_t usPort);

    uint16_t m_usPort = 0;
    int m_iLockFd = -1;
};

#endif
