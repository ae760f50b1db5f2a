/*
 * Hands a plain sender's lines to the sink, keep-alives dropped; the session's loop calls Idle
 * when no complete line is left, which closes the batch.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/PlainLineHandler.h"

#include "MetadataModel3rdParty/MetadataModelACLenel/IReceiverSink.h"
#include "wire/LenelWire.h"

void CPlainLineHandler::Begin(IPeerStream&)
{
    // Set before the call, so Close reports the sender down even if OnPeerUp throws.
    m_bPeerUp = true;
    m_Sink.OnPeerUp();
}

std::size_t CPlainLineHandler::MaxLineLength() const
{
    return LenelWire::kMaxLineLength;
}

bool CPlainLineHandler::Take(const char* sLine, std::size_t uiLen)
{
    if (!LenelWire::IsKeepAlive(sLine, uiLen)) {
        m_Sink.OnPeerLine(sLine, uiLen);
    }
    return true;
}

int CPlainLineHandler::Idle(int iMaxMS)
{
    m_Sink.OnLinesTaken();
    return iMaxMS;
}

void CPlainLineHandler::End()
{
    m_Sink.OnLinesTaken();
}

void CPlainLineHandler::Close()
{
    if (m_bPeerUp) {
        m_Sink.OnPeerDown();
    }
}
