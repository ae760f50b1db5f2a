/*
 * Opens TCP connections between loopback addresses and raises the open-file limit that a large
 * number of them needs.
 */
#include "tests/support/LoopbackConnect.h"

#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>

#include "tests/support/LoopbackAddress.h"

int ConnectFromLoopback(const std::string& strSource, uint16_t usPort, int iType, bool* pbConnected)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | iType, 0);
    if (fd < 0) {
        return fd;
    }
    // inet_addr already yields network byte order and LoopbackAddress applies htonl, so ntohl
    // comes first to keep the bytes from being swapped twice.
    const sockaddr_in source = LoopbackAddress(0, ntohl(inet_addr(strSource.c_str())));
    const sockaddr_in target = LoopbackAddress(usPort);
    bind(fd, reinterpret_cast<const sockaddr*>(&source), sizeof(source));
    const bool bConnected = connect(fd, reinterpret_cast<const sockaddr*>(&target), sizeof(target)) == 0;
    if (pbConnected != nullptr) {
        *pbConnected = bConnected;
    }
    return fd;
}

void RaiseDescriptorLimit()
{
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 4096 && limit.rlim_max > limit.rlim_cur) {
        // With a hard limit of 2048 the soft limit becomes 2048, not 4096.
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}
