/*
 * Turns the binary address of a socket's end into host text and a port number: Read asks the
 * system for the address and ToText formats it.
 */
#include "aclhost/console/SocketAddress.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace SocketAddress {

bool ToText(const sockaddr& address, std::string& strHost, int& iPort)
{
    const void* pBytes = nullptr;
    if (address.sa_family == AF_INET6) {
        const auto& six = reinterpret_cast<const sockaddr_in6&>(address);
        pBytes = &six.sin6_addr;
        iPort = ntohs(six.sin6_port);
    } else if (address.sa_family == AF_INET) {
        const auto& four = reinterpret_cast<const sockaddr_in&>(address);
        pBytes = &four.sin_addr;
        iPort = ntohs(four.sin_port);
    } else {
        return false;
    }
    char sText[INET6_ADDRSTRLEN] = {};
    if (!inet_ntop(address.sa_family, pBytes, sText, sizeof sText)) {
        return false;
    }
    // strHost is written on success alone, while iPort may already be set when false is returned.
    strHost = sText;
    return true;
}

bool Read(int fd, E_END eEnd, std::string& strHost, int& iPort)
{
    // sockaddr_storage has room for either family, so an IPv6 address is not cut short.
    sockaddr_storage address{};
    socklen_t uiLen = sizeof address;
    sockaddr* pAddress = reinterpret_cast<sockaddr*>(&address);
    int iResult = eEnd == E_END::Peer ? getpeername(fd, pAddress, &uiLen) : getsockname(fd, pAddress, &uiLen);
    return iResult == 0 && ToText(*pAddress, strHost, iPort);
}

}  // namespace SocketAddress
