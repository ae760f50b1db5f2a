#include "bench/ReservedPort.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace {

// Above the well-known and registered ports that tests and services here use (8080, 7000).
const unsigned kFirstPort = 10000;
const unsigned kLastPort = 65535;

struct T_PORT_RANGE {
    unsigned uiLow = 32768;
    unsigned uiHigh = 60999;
};

// The range the system hands out for port 0 and outgoing connections.
T_PORT_RANGE EphemeralRange()
{
    T_PORT_RANGE range;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> range.uiLow >> range.uiHigh;
    return range;
}

// Whether a listener could bind the port now, as a server does (TIME_WAIT leftovers do not count).
bool IsBindable(uint16_t usPort)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const int iOn = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &iOn, sizeof iOn);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(usPort);
    const bool bFree = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return bFree;
}

}  // namespace

CReservedPort::CReservedPort()
{
    const T_PORT_RANGE ephemeral = EphemeralRange();
    const unsigned uiCount = kLastPort - kFirstPort + 1;
    // Runs started together begin their search at different ports.
    const unsigned uiStart = static_cast<unsigned>(getpid()) % uiCount;
    for (unsigned i = 0; i < uiCount && m_usPort == 0; ++i) {
        const unsigned uiPort = kFirstPort + (uiStart + i) % uiCount;
        if (uiPort >= ephemeral.uiLow && uiPort <= ephemeral.uiHigh) {
            continue;
        }
        TryReserve(static_cast<uint16_t>(uiPort));
    }
}

CReservedPort::~CReservedPort()
{
    if (m_iLockFd >= 0) {
        close(m_iLockFd);
    }
}

bool CReservedPort::TryReserve(uint16_t usPort)
{
    const std::string strLock = "/tmp/acl-bench-port-" + std::to_string(usPort) + ".lock";
    const int fd = open(strLock.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !IsBindable(usPort)) {
        close(fd);
        return false;
    }
    m_iLockFd = fd;
    m_usPort = usPort;
    return true;
}
