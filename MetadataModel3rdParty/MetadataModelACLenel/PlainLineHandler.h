// Internal: CPlainLineHandler, the plain wire: every line but a keep-alive is an event for the
// sink, and the sender counts as connected from its connection on.
#ifndef METADATA_MODEL_ACLENEL_PLAIN_LINE_HANDLER_H
#define METADATA_MODEL_ACLENEL_PLAIN_LINE_HANDLER_H

#include "MetadataModel3rdParty/MetadataModelACLenel/ILineHandler.h"

class IReceiverSink;

// Nothing is written back to the sender. The sink outlives the handler.
class CPlainLineHandler final : public ILineHandler {
public:
    explicit CPlainLineHandler(IReceiverSink& sink) : m_Sink(sink), m_bPeerUp(false) {}
    CPlainLineHandler(const CPlainLineHandler&) = delete;
    CPlainLineHandler& operator=(const CPlainLineHandler&) = delete;

    void Begin(IPeerStream& stream) override;
    std::size_t MaxLineLength() const override;
    bool Discarded(unsigned long) override { return true; }
    bool Take(const char* sLine, std::size_t uiLen) override;
    int Idle(int iMaxMS) override;
    void End() override;
    void Close() override;

private:
    IReceiverSink& m_Sink;
    bool m_bPeerUp;  // the sink was told of the sender's start
};

#endif
