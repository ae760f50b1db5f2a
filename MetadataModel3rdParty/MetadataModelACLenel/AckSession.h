// Internal: CAckSession, one sender connection's acknowledged stream as the receiver's line loop
// sees it: each line in, the event lines out to the host, the confirmations back to the sender.
#ifndef METADATA_MODEL_ACLENEL_ACK_SESSION_H
#define METADATA_MODEL_ACLENEL_ACK_SESSION_H

#include <cstddef>
#include <functional>
#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/AckConfirmer.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/AckLineReader.h"

class CAckStreamTable;
class CRateLimitedLog;

// Used by the receiver thread only; the table and the log outlive the session. Lines that break
// the stream's rules are told to the receiver's rate-limited log, as
// "acknowledged stream door-1 from 10.1.2.3: sequence goes backwards; line skipped".
class CAckSession {
public:
    using FnDeliver = std::function<void(const char* sLine, std::size_t uiLen)>;

    CAckSession(CAckStreamTable& table, const std::string& strAddress, CRateLimitedLog& log);
    CAckSession(const CAckSession&) = delete;
    CAckSession& operator=(const CAckSession&) = delete;

    // One line of the sender's stream, a keep-alive too; delivers it through fnDeliver when it is
    // a new event. False when the connection must end.
    bool Take(const char* sLine, std::size_t uiLen, const FnDeliver& fnDeliver);
    // Writes what is due.
    void Flush(const CAckConfirmer::FnWrite& fnWrite) { m_Confirmer.Flush(fnWrite); }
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
