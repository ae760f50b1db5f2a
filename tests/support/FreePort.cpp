#include "tests/support/FreePort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/LoopbackAddress.h"

uint16_t FindFreePort()
{
    for (;;) {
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
        if (usPort >= 1024) {
            return usPort;
        }
    }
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
