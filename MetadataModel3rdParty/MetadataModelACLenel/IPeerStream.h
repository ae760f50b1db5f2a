// Internal: IPeerStream, what a peer session reads a sender's bytes from and writes its
// confirmations to: the accepted socket itself (CPlainStream) or a TLS session over it
// (CTlsStream). One session uses one stream, on the receiver thread.
#ifndef METADATA_MODEL_ACLENEL_I_PEER_STREAM_H
#define METADATA_MODEL_ACLENEL_I_PEER_STREAM_H

#include <apr_poll.h>

#include <cstddef>

class CLineSplitter;

// What one attempt to write to the peer did.
enum E_PEER_WRITE {
    ePeerWritten,  // *puiWritten bytes (maybe fewer than offered) have left
    ePeerBlocked,  // nothing could be written now; try again later
    ePeerFailed,   // the connection has failed: nothing more is written to it
};

class IPeerStream {
public:
    // Whether bytes wait in the stream itself, to be received without polling the socket.
    virtual bool HasPending() const = 0;
    // What to poll the socket for before the next Receive.
    virtual apr_int16_t Events() const = 0;
    // One receive of as many bytes as the splitter's buffer takes, committed to it (maybe none);
    // false when the connection has ended.
    virtual bool Receive(CLineSplitter& splitter) = 0;
    // Writes what the socket takes now, never waiting for it; *puiWritten is set when written.
    virtual E_PEER_WRITE Write(const char* pData, std::size_t uiLen, std::size_t* puiWritten) = 0;

protected:
    ~IPeerStream() = default;
};

#endif
