#include "MetadataModel3rdParty/MetadataModelACLenel/SocketDescriptor.h"

#include <apr_portable.h>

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

}  // namespace SocketDescriptor
