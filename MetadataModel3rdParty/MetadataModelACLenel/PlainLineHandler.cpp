#include "MetadataModel3rdParty/MetadataModelACLenel/PlainLineHandler.h"

#include "MetadataModel3rdParty/MetadataModelACLenel/IReceiverSink.h"
#include "wire/LenelWire.h"

void CPlainLineHandler::Begin(IPeerStream&)
{
    m_bPeerUp = true;
    m_Sink.OnPeerUp();
}

bool CPlainLineHandler::Take(const char* sLine, std::size_t uiLen)
{
    if (!LenelWire::IsKeepAlive(sLine, uiLen)) {
        m_Sink.OnPeerLine(sLine, uiLen);
    }
    return true;
}

void CPlainLineHandler::Close()
{
    if (m_bPeerUp) {
        m_Sink.OnPeerDown();
    }
}
