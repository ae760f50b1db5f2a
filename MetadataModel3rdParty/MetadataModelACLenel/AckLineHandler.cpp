#include "MetadataModel3rdParty/MetadataModelACLenel/AckLineHandler.h"

#include "MetadataModel3rdParty/MetadataModelACLenel/IReceiverSink.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/RateLimitedLog.h"
#include "wire/LenelWire.h"

CAckLineHandler::CAckLineHandler(CAckStreamTable& table, const std::string& strSender, const std::string& strAddress,
                                 IReceiverSink& sink, CRateLimitedLog& log)
    : m_strAddress(strAddress), m_Sink(sink), m_Log(log), m_Alarm(), m_Confirmer(m_Alarm),
      m_Reader(table, m_Confirmer, strSender), m_fnWrite(), m_bPeerUp(false)
{
}

void CAckLineHandler::Begin(IPeerStream& stream)
{
    m_fnWrite = [&stream](const char* pData, std::size_t uiLen, std::size_t* puiWritten) {
        return stream.Write(pData, uiLen, puiWritten);
    };
}

std::size_t CAckLineHandler::MaxLineLength() const
{
    return LenelWire::kMaxLineLength + LenelWire::kMaxSequencePrefixLength;
}

// The next line's confirmation would confirm the discarded line's sequence too, so nothing after
// it is confirmed: the connection ends, and the sender sends the line again.
bool CAckLineHandler::Discarded(unsigned long ulCount)
{
    if (ulCount == 0) {
        return true;
    }
    Say("a line longer than the event limit", "connection closed, nothing after it confirmed");
    return false;
}

bool CAckLineHandler::Take(const char* sLine, std::size_t uiLen)
{
    const T_ACK_LINE line = m_Reader.Read(sLine, uiLen);
    if (line.eKind == eAckEvent) {
        Deliver(line);
    } else if (!TakeOther(line)) {
        return false;
    }
    m_Confirmer.FlushIfDue(m_fnWrite);
    return true;
}

// Every line but an event; a numbered "{}" is not an event, as on the plain wire, but its number
// counts as delivered (Deliver).
bool CAckLineHandler::TakeOther(const T_ACK_LINE& line)
{
    switch (line.eKind) {
    case eAckFault:
        Say(line.sFault, "line skipped");
        return true;
    case eAckRefused:
        Say(line.sFault, "connection closed");
        return false;
    case eAckNamedAfresh:
        Say("a new incarnation", "the stream starts afresh");
        PeerUp();
        return true;
    case eAckNamed:
        PeerUp();
        return true;
    case eAckEvent:
    case eAckKeepAlive:
    case eAckReplay:
        break;
    }
    return true;
}

void CAckLineHandler::Deliver(const T_ACK_LINE& line)
{
    if (!LenelWire::IsKeepAlive(line.sText, line.uiLen)) {
        m_Sink.OnPeerLine(line.sText, line.uiLen);
    }
    m_Reader.Delivered();  // only now may the line be confirmed
}

int CAckLineHandler::Idle(int iMaxMS)
{
    m_Sink.OnLinesTaken();
    m_Confirmer.Flush(m_fnWrite);
    const int iDueMS = m_Confirmer.WaitMS();
    return iDueMS >= 0 && iDueMS < iMaxMS ? iDueMS : iMaxMS;
}

void CAckLineHandler::End()
{
    m_Sink.OnLinesTaken();
    m_Confirmer.FlushLast(m_fnWrite);
    ReportSkipped();
}

void CAckLineHandler::Close()
{
    if (m_bPeerUp) {
        m_Sink.OnPeerDown();
    }
}

void CAckLineHandler::PeerUp()
{
    m_bPeerUp = true;
    m_Sink.OnPeerUp();
}

void CAckLineHandler::Say(const char* sFault, const char* sOutcome)
{
    const std::string strStream = m_Reader.IsNamed() ? "acknowledged stream " + m_Reader.Name() : "acknowledged stream";
    m_Log.Note(strStream + " from " + m_strAddress + ": " + sFault + "; " + sOutcome);
}

// Replays are the protocol at work, yet worth a line: they show a sender that had to resend.
void CAckLineHandler::ReportSkipped()
{
    if (m_Reader.Skipped() > 0) {
        m_Log.Note("acknowledged stream " + m_Reader.Name() + " from " + m_strAddress + ": " +
                   std::to_string(m_Reader.Skipped()) + " line(s) skipped on one connection, replayed or out of order");
    }
}
