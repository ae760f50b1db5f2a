// Internal: CAckSession, one sender connection's acknowledged stream as the receiver's line loop
// sees it: each line in, the event lines out to the host, the confirmations back to the sender.
#ifndef METADATA_MODEL_ACLENEL_ACK_SESSION_H
#define METADATA_MODEL_ACLENEL_ACK_SESSION_H

#include <cstddef>
#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/AckConfirmer.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/AckLineReader.h"

class CAckStreamTable;
class CRateLimitedLog;

enum E_ACK_TAKE {
    eAckTakeNamed,    // the first line was accepted: from now on the sender counts as connected
    eAckTakeDeliver,  // hand the event to the host, then call Delivered
    eAckTakeNothing,  // nothing for the host
    eAckTakeEnd,      // the connection must end
};

// Used by the receiver thread only; the table and the log outlive the session. Lines that break
// the stream's rules, and a stream started afresh by a new incarnation, are told to the
// receiver's rate-limited log, as
// "acknowledged stream door-1 from 10.1.2.3: sequence goes backwards; line skipped".
class CAckSession {
public:
    // strSender: whose the streams are (see CAckLineReader); strAddress: the sender's address, for the log.
    CAckSession(CAckStreamTable& table, const std::string& strSender, const std::string& strAddress,
                CRateLimitedLog& log);
    CAckSession(const CAckSession&) = delete;
    CAckSession& operator=(const CAckSession&) = delete;

    // One line of the sender's stream, a keep-alive too. For eAckTakeDeliver, *psEvent and
    // *puiEventLen receive the event line as the host gets it (valid as long as sLine).
    E_ACK_TAKE Take(const char* sLine, std::size_t uiLen, const char** psEvent, std::size_t* puiEventLen);
    // The host's callbacks for the event of the last Take have returned.
    void Delivered() { m_Reader.Delivered(); }
    // Writes what is due: after every line, and before waiting for more.
    void Flush(const CAckConfirmer::FnWrite& fnWrite) { m_Confirmer.Flush(fnWrite); }
    // Writes the newest confirmation before the receiver closes the connection.
    void FlushLast(const CAckConfirmer::FnWrite& fnWrite) { m_Confirmer.FlushLast(fnWrite); }
    // iMaxMS, or less when a confirmation falls due sooner.
    int WaitMS(int iMaxMS) const;
    // The lines skipped on this connection (replays and faults).
    unsigned long long Skipped() const { return m_Reader.Skipped(); }
    const std::string& Name() const { return m_Reader.Name(); }

private:
    void Say(const char* sFault, const char* sOutcome);

    std::string m_strAddress;
    CRateLimitedLog& m_Log;
    CAckConfirmer m_Confirmer;
    CAckLineReader m_Reader;
};

#endif
