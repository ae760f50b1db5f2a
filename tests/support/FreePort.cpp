#include "tests/support/FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

#include "tests/support/LoopbackAddress.h"

namespace {

// Ports at or above this are the system's ephemeral ones, from which every outgoing connection
// takes its own port: one picked there could be taken by another test's client between the pick
// and the model's listen.
uint16_t EphemeralRangeStart()
{
    unsigned int uiLow = 32768;
    if (FILE* pFile = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        if (std::fscanf(pFile, "%u", &uiLow) != 1) {
            uiLow = 32768;
        }
        std::fclose(pFile);
    }
    return static_cast<uint16_t>(uiLow);
}

// Whether nobody holds the port on any local address right now.
bool IsFree(uint16_t usPort)
{
    const int iSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (iSocket < 0) {
        return false;
    }
    sockaddr_in address = LoopbackAddress(usPort);
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    const bool bFree = ::bind(iSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(iSocket);
    return bFree;
}

}  // namespace

// Below the ephemeral range, starting at a place of this process's own so that test processes
// running side by side rarely try the same ports.
uint16_t FindFreePort()
{
    static std::atomic<unsigned int> s_uiNext(static_cast<unsigned int>(::getpid()) * 7919u);
    const unsigned int uiLow = 10000;
    const unsigned int uiHigh = EphemeralRangeStart();
    if (uiHigh <= uiLow + 1000) {
        return 0;
    }
    for (unsigned int uiTry = 0; uiTry < uiHigh - uiLow; ++uiTry) {
        const uint16_t usPort = static_cast<uint16_t>(uiLow + s_uiNext++ % (uiHigh - uiLow));
        if (IsFree(usPort)) {
            return usPort;
        }
    }
    return 0;
}

bool IsRefused(uint16_t usPort)
{
    const int iSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (iSocket < 0) {
        return false;
    }
    const sockaddr_in address = LoopbackAddress(usPort);
    const bool bConnected = ::connect(iSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    const int iError = errno;
    ::close(iSocket);
    return !bConnected && iError == ECONNREFUSED;
}
