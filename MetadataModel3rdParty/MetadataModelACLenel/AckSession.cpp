/*
 * Turns each line of one connection into an instruction for the receiver's loop and keeps the
 * confirmations in step. Take has the reader classify the line; for an event the caller runs the
 * callbacks and then calls Delivered, which raises the stream's highest sequence and hands it to
 * the confirmer. Nothing is written to the sender until the caller calls Flush or FlushLast.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/AckSession.h"

#include "MetadataModel3rdParty/MetadataModelACLenel/RateLimitedLog.h"
#include "utility/sysutils/common/system.h"
#include "wire/LenelWire.h"

CAckSession::CAckSession(CAckStreamTable& table, const std::string& strSender, const std::string& strAddress,
                         CRateLimitedLog& log)
    : m_strAddress(strAddress), m_Log(log), m_Confirmer(SysUtils::GetCoarseTimeCountMS),
      m_Reader(table, m_Confirmer, strSender)
{
}

// A numbered "{}" is not an event, as on the plain wire, but its number counts as delivered.
E_ACK_TAKE CAckSession::Take(const char* sLine, std::size_t uiLen, const char** psEvent, std::size_t* puiEventLen)
{
    const T_ACK_LINE line = m_Reader.Read(sLine, uiLen);
    switch (line.eKind) {
    case eAckEvent:
        if (LenelWire::IsKeepAlive(line.sText, line.uiLen)) {
            m_Reader.Delivered();
            return eAckTakeNothing;
        }
        *psEvent = line.sText;
        *puiEventLen = line.uiLen;
        // The sequence is not yet counted as delivered: without the caller's Delivered, the event
        // is never confirmed.
        return eAckTakeDeliver;
    case eAckFault:
        Say(line.sFault, "line skipped");
        return eAckTakeNothing;
    case eAckRefused:
        Say(line.sFault, "connection closed");
        return eAckTakeEnd;
    case eAckNamedAfresh:
        Say("a new incarnation", "the stream starts afresh");
        return eAckTakeNamed;
    case eAckNamed:
        return eAckTakeNamed;
    // The reader has already asked for the confirmation that answers a keep-alive on a named
    // stream.
    case eAckKeepAlive:
    case eAckReplay:
        break;
    }
    return eAckTakeNothing;
}

int CAckSession::WaitMS(int iMaxMS) const
{
    const int iDueMS = m_Confirmer.WaitMS();
    // A confirmation due in 40 ms shortens a wait of 500 to 40; -1, nothing waiting, leaves it at
    // 500.
    return iDueMS >= 0 && iDueMS < iMaxMS ? iDueMS : iMaxMS;
}

void CAckSession::Say(const char* sFault, const char* sOutcome)
{
    // A first line can be refused before the stream has a name.
    const std::string strStream = m_Reader.IsNamed() ? "acknowledged stream " + m_Reader.Name() : "acknowledged stream";
    m_Log.Note(strStream + " from " + m_strAddress + ": " + sFault + "; " + sOutcome);
}
