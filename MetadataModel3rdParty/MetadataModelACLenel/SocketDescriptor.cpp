/*
 * Gets the native descriptor out of the APR socket and makes system calls on it directly, doing
 * nothing when there is none.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/SocketDescriptor.h"

#include <apr_portable.h>

#include <sys/socket.h>

#include <cerrno>

#include "MetadataModelHelper/SocketHelper.h"

namespace SocketDescriptor {

int Of(CSocketHelper& socket)
{
    apr_os_sock_t iFd = -1;
    if (apr_os_sock_get(&iFd, socket.GetSocket()) != APR_SUCCESS) {
        return -1;
    }
    return iFd;
}

bool IsRetryable(int iError)
{
    return iError == EAGAIN || iError == EWOULDBLOCK || iError == EINTR;
}

void EndWithoutReset(CSocketHelper& socket)
{
    const int iFd = Of(socket);
    if (iFd < 0) {
        return;
    }
    shutdown(iFd, SHUT_WR);
    // Bounded, so that a peer that keeps sending cannot hold the receiver here.
    char sDiscard[4096];
    // Reads at most 16 * 4096 = 65536 bytes, and stops earlier at end of stream, on an error or
    // when nothing is waiting.
    for (int i = 0; i < 16 && recv(iFd, sDiscard, sizeof sDiscard, MSG_DONTWAIT) > 0; ++i) {
    }
}

}  // namespace SocketDescriptor
