// Internal: the IPv4 socket address the test peers, blockers and port finder use.
#ifndef TESTS_SUPPORT_LOOPBACK_ADDRESS_H
#define TESTS_SUPPORT_LOOPBACK_ADDRESS_H

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdint>
#include <cstring>

// usPort on 127.0.0.1, or on all local addresses with INADDR_ANY.
inline sockaddr_in LoopbackAddress(uint16_t usPort, in_addr_t address = INADDR_LOOPBACK)
{
    sockaddr_in result;
    std::memset(&result, 0, sizeof(result));
    result.sin_family = AF_INET;
    result.sin_port = htons(usPort);
    result.sin_addr.s_addr = htonl(address);
    return result;
}

#endif
