// Internal: IReceiverSink, where the receiver hands what it reads from its sender: each line,
// and the start and end of each sender's connection.
#ifndef METADATA_MODEL_ACLENEL_I_RECEIVER_SINK_H
#define METADATA_MODEL_ACLENEL_I_RECEIVER_SINK_H

#include <cstddef>

// Called on the receiver thread only, one call at a time, in the order of the stream; the next
// line is read only once a call has returned. The sink must outlive the receiver that calls it.
class IReceiverSink {
public:
    // One event line of the sender's stream (not a keep-alive, nor on an acknowledged stream its
    // naming line), without its line feed and, on an acknowledged stream, without its sequence and
    // blank; sLine is zero-terminated behind its uiLen bytes and valid for the call only.
    virtual void OnPeerLine(const char* sLine, std::size_t uiLen) = 0;
    // Every line received so far has been handed over: the receiver waits for more bytes next,
    // or the connection ends. What the sink holds for a run of lines it may let go here.
    virtual void OnLinesTaken() {}
    // A sender has been accepted (and, over TLS, has completed its handshake).
    virtual void OnPeerUp() = 0;
    // That sender's connection has ended, for whatever reason.
    virtual void OnPeerDown() = 0;

protected:
    ~IReceiverSink() = default;
};

#endif
