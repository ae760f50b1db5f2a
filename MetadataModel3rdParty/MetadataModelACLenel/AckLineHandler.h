// Internal: CAckLineHandler, one sender connection's acknowledged stream as the receiver's line
// loop sees it: each line in, the event lines out to the sink, the confirmations back to the
// sender.
#ifndef METADATA_MODEL_ACLENEL_ACK_LINE_HANDLER_H
#define METADATA_MODEL_ACLENEL_ACK_LINE_HANDLER_H

#include <cstddef>
#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/AckAlarmThread.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/AckConfirmer.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/AckLineReader.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/ILineHandler.h"

class CAckStreamTable;
class CRateLimitedLog;
class IReceiverSink;

// The sender counts as connected once its first line was accepted (a refused sender raises no
// event). The confirmations go out after every line and before every wait, a wait lasts no longer
// than the next one is due, and the newest goes out before the connection closes. Lines that
// break the stream's rules, and a stream started afresh by a new incarnation, are told to the
// receiver's rate-limited log, as
// "acknowledged stream door-1 from 10.1.2.3: sequence goes backwards; line skipped".
// The table, the sink and the log outlive the handler.
class CAckLineHandler final : public ILineHandler {
public:
    // strSender: whose the streams are (see CAckLineReader); strAddress: the sender's address, for the log.
    CAckLineHandler(CAckStreamTable& table, const std::string& strSender, const std::string& strAddress,
                    IReceiverSink& sink, CRateLimitedLog& log);
    CAckLineHandler(const CAckLineHandler&) = delete;
    CAckLineHandler& operator=(const CAckLineHandler&) = delete;

    void Begin(IPeerStream& stream) override;
    std::size_t MaxLineLength() const override;
    bool Discarded(unsigned long ulCount) override;
    bool Take(const char* sLine, std::size_t uiLen) override;
    int Idle(int iMaxMS) override;
    void End() override;
    void Close() override;

private:
    bool TakeOther(const T_ACK_LINE& line);
    void Deliver(const T_ACK_LINE& line);
    void PeerUp();
    void Say(const char* sFault, const char* sOutcome);
    void ReportSkipped();

    std::string m_strAddress;
    IReceiverSink& m_Sink;
    CRateLimitedLog& m_Log;
    CAckAlarmThread m_Alarm;
    CAckConfirmer m_Confirmer;
    CAckLineReader m_Reader;
    CAckConfirmer::FnWrite m_fnWrite;  // to the stream of Begin
    bool m_bPeerUp;                    // the sink was told of the sender's start
};

#endif
