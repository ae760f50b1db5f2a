// Internal: CPeerSession, one accepted sender served after its handshake, over TLS when
// configured, to the end of its connection: the line loop and its inactivity stopwatch.
#ifndef METADATA_MODEL_ACLENEL_PEER_SESSION_H
#define METADATA_MODEL_ACLENEL_PEER_SESSION_H

#include <cstddef>
#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/ReceiverPoll.h"

class CRateLimitedLog;
class CSocketHelper;
class CTlsConnection;
class ILineHandler;
class IPeerStream;

// Runs on the receiver thread, inside the thread's poll; the line handler decides what the
// sender's lines mean. What goes wrong on the sender's side is said through the receiver's
// rate-limited log.
class CPeerSession {
public:
    // pTls: the TLS session whose handshake with the sender is done, or null for the plain
    // stream. Each reference and the session outlive this object.
    CPeerSession(CSocketHelper& peer, const std::string& strAddress, CTlsConnection* pTls, CReceiverPoll& poll,
                 CRateLimitedLog& log);
    CPeerSession(const CPeerSession&) = delete;
    CPeerSession& operator=(const CPeerSession&) = delete;

    // Serves the sender with handler until its connection ends or a stop arrives.
    void Run(ILineHandler& handler);

private:
    void ServeStream(IPeerStream& stream, CReceiverPoll::CWatchedSocket& watched, ILineHandler& handler);
    void ReadLines(IPeerStream& stream, CReceiverPoll::CWatchedSocket& watched, ILineHandler& handler);
    // Logs each discarded line; returns ulCount.
    unsigned long NoteDiscardedLines(std::size_t uiMaxLength, unsigned long ulCount);

    CSocketHelper& m_Peer;
    const std::string m_strAddress;
    CTlsConnection* m_pTls;
    CReceiverPoll& m_Poll;
    CRateLimitedLog& m_Log;
};

#endif
