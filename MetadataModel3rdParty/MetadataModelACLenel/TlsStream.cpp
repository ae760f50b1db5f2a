/*
 * Moves decrypted bytes from the TLS session into the line splitter and outgoing bytes into the
 * session. Each Receive also updates the poll events that the session needs next, and a write left
 * unfinished is kept in m_strHeld until a later Write completes it.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsStream.h"

#include <poll.h>

#include "MetadataModel3rdParty/MetadataModelACLenel/LineSplitter.h"

bool CTlsStream::Receive(CLineSplitter& splitter)
{
    std::size_t uiRoom = 0;
    char* pArea = splitter.WriteArea(&uiRoom);
    const E_TLS_STEP eStep = m_Tls.Read(pArea, &uiRoom);
    m_iEvents = eStep == eTlsWantWrite ? APR_POLLOUT : APR_POLLIN;
    if (eStep == eTlsEnded) {
        return false;
    }
    splitter.Commit(uiRoom);
    return true;
}

E_PEER_WRITE CTlsStream::Write(const char* pData, std::size_t uiLen, std::size_t* puiWritten)
{
    pollfd entry{m_iFd, POLLOUT, 0};
    // The zero timeout only samples the socket; with no event reported, revents stays 0 and the
    // answer is ePeerBlocked.
    if (poll(&entry, 1, 0) <= 0 || (entry.revents & POLLOUT) == 0) {
        return (entry.revents & (POLLERR | POLLHUP)) != 0 ? ePeerFailed : ePeerBlocked;
    }
    // OpenSSL expects an unfinished write to be repeated with the same bytes before new data, so
    // pData waits its turn.
    if (!m_strHeld.empty()) {
        const E_TLS_STEP eStep = WriteWhole(m_strHeld.data(), m_strHeld.size());
        if (eStep != eTlsDone) {
            return eStep == eTlsEnded ? ePeerFailed : ePeerBlocked;
        }
        m_strHeld.clear();
    }
    const E_TLS_STEP eStep = WriteWhole(pData, uiLen);
    if (eStep == eTlsEnded) {
        return ePeerFailed;
    }
    if (eStep != eTlsDone) {
        m_strHeld.assign(pData, uiLen);
    }
    *puiWritten = uiLen;
    return ePeerWritten;
}

E_TLS_STEP CTlsStream::WriteWhole(const char* pData, std::size_t uiLen)
{
    std::size_t uiWritten = uiLen;
    return m_Tls.Write(pData, &uiWritten);
}
