// Internal: CTlsStream, the decrypted stream of a sender's TLS session whose handshake is done.
#ifndef METADATA_MODEL_ACLENEL_TLS_STREAM_H
#define METADATA_MODEL_ACLENEL_TLS_STREAM_H

#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/IPeerStream.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsConnection.h"

// iFd is the session's socket, polled before a write. The session outlives the stream.
class CTlsStream : public IPeerStream {
public:
    CTlsStream(CTlsConnection& tls, int iFd) : m_Tls(tls), m_iFd(iFd), m_iEvents(APR_POLLIN), m_strHeld() {}

    bool HasPending() const override { return m_Tls.HasPending(); }
    // What the session waits for: a sender's key update, for one, may need to write.
    apr_int16_t Events() const override { return m_iEvents; }
    bool Receive(CLineSplitter& splitter) override;
    // Writes only to a socket with room, so that a short record leaves whole. Should the session
    // still hold it back, it owns those bytes: they count as written, and the session is offered
    // them again, first, at the next write.
    E_PEER_WRITE Write(const char* pData, std::size_t uiLen, std::size_t* puiWritten) override;

private:
    E_TLS_STEP WriteWhole(const char* pData, std::size_t uiLen);

    CTlsConnection& m_Tls;
    int m_iFd;
    apr_int16_t m_iEvents;
    std::string m_strHeld;  // bytes the session holds from a write that it could not finish
};

#endif
