// Internal: CPlainStream, a sender's accepted socket read as it is, without TLS.
#ifndef METADATA_MODEL_ACLENEL_PLAIN_STREAM_H
#define METADATA_MODEL_ACLENEL_PLAIN_STREAM_H

#include "MetadataModel3rdParty/MetadataModelACLenel/IPeerStream.h"

class CSocketHelper;

// iFd is the socket's descriptor, for writing. The socket outlives the stream.
class CPlainStream : public IPeerStream {
public:
    CPlainStream(CSocketHelper& socket, int iFd) : m_Socket(socket), m_iFd(iFd) {}

    bool HasPending() const override { return false; }
    apr_int16_t Events() const override { return APR_POLLIN; }
    bool Receive(CLineSplitter& splitter) override;
    // As much as the socket takes at once; the socket itself blocks, the write never does.
    E_PEER_WRITE Write(const char* pData, std::size_t uiLen, std::size_t* puiWritten) override;

private:
    CSocketHelper& m_Socket;
    int m_iFd;
};

#endif
