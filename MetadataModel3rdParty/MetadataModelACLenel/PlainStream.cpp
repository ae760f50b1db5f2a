/*
 * Moves bytes between an unencrypted socket and the session: Receive fills the splitter's own
 * buffer, and Write sends what fits without waiting.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/PlainStream.h"

#include <sys/socket.h>

#include <cerrno>

#include "MetadataModel3rdParty/MetadataModelACLenel/LineSplitter.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/SocketDescriptor.h"
#include "MetadataModelHelper/SocketHelper.h"

bool CPlainStream::Receive(CLineSplitter& splitter)
{
    std::size_t uiRoom = 0;
    char* pArea = splitter.WriteArea(&uiRoom);
    unsigned int uiLen = static_cast<unsigned int>(uiRoom);
    const apr_status_t status = m_Socket.Recv(pArea, &uiLen);
    if (APR_STATUS_IS_EAGAIN(status)) {
        // Nothing was read and nothing is committed, yet the connection goes on; a false here
        // would make ReadLines end it.
        return true;
    }
    if (status != APR_SUCCESS) {
        return false;
    }
    splitter.Commit(uiLen);
    return true;
}

E_PEER_WRITE CPlainStream::Write(const char* pData, std::size_t uiLen, std::size_t* puiWritten)
{
    // Without MSG_NOSIGNAL, writing to a closed connection would raise SIGPIPE, which by default
    // ends the whole process.
    const ssize_t iSent = send(m_iFd, pData, uiLen, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (iSent < 0) {
        return SocketDescriptor::IsRetryable(errno) ? ePeerBlocked : ePeerFailed;
    }
    *puiWritten = static_cast<std::size_t>(iSent);
    return ePeerWritten;
}
