// Internal: ILineHandler, what a peer session does with its sender's lines: hands them to the
// sink as they are (CPlainLineHandler) or reads them as an acknowledged stream and confirms them
// (CAckLineHandler). The receiver chooses one per session; it runs on the receiver thread.
#ifndef METADATA_MODEL_ACLENEL_I_LINE_HANDLER_H
#define METADATA_MODEL_ACLENEL_I_LINE_HANDLER_H

#include <cstddef>

class IPeerStream;

class ILineHandler {
public:
    // The sender's connection is served from now on, over stream, which outlives End.
    virtual void Begin(IPeerStream& stream) = 0;
    // The longest line the session keeps; a longer one is discarded.
    virtual std::size_t MaxLineLength() const = 0;
    // ulCount lines were discarded as too long, before the next line is taken; false when the
    // connection must end.
    virtual bool Discarded(unsigned long ulCount) = 0;
    // One complete line, without its line feed; false when the connection must end.
    virtual bool Take(const char* sLine, std::size_t uiLen) = 0;
    // No complete line waits: the sink hears that the lines received so far are all taken;
    // answers how long the session may wait for more bytes, iMaxMS at most.
    virtual int Idle(int iMaxMS) = 0;
    // The session stops reading, whoever ends the connection; the stream is still open. The sink
    // hears that the lines are all taken.
    virtual void End() = 0;
    // The connection closes, after End or after a failure: the sink hears of the sender's end if
    // it heard of its start.
    virtual void Close() = 0;

protected:
    ~ILineHandler() = default;
};

#endif
