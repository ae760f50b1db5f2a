// Internal: CPeerSession, one accepted sender served after its handshake, over TLS when
// configured, to the end of its connection: the line loop and its inactivity stopwatch.
#ifndef METADATA_MODEL_ACLENEL_PEER_SESSION_H
#define METADATA_MODEL_ACLENEL_PEER_SESSION_H

#include <cstddef>
#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/ReceiverPoll.h"

class CAckSession;
class CAckStreamTable;
class CRateLimitedLog;
class CSocketHelper;
class CTlsConnection;
class IReceiverSink;

// Runs on the receiver thread, inside the thread's poll. The sender's start and end reach the
// sink around its lines: on the plain wire from its connection on, on an acknowledged stream once
// its first line was accepted (a refused sender raises no event). What goes wrong on the sender's
// side is said through the receiver's rate-limited log.
class CPeerSession {
public:
    // pTls: the TLS session whose handshake with the sender is done, or null for the plain
    // stream. Each reference and the session outlive this object.
    CPeerSession(CSocketHelper& peer, const std::string& strAddress, CTlsConnection* pTls, CReceiverPoll& poll,
                 IReceiverSink& sink, CRateLimitedLog& log);
    CPeerSession(const CPeerSession&) = delete;
    CPeerSession& operator=(const CPeerSession&) = delete;

    // Serves the stream acknowledged, against the streams known so far, which outlive the
    // session; without it the plain wire is served.
    void Acknowledge(CAckStreamTable& streams);
    // Serves the sender until its connection ends or a stop arrives.
    void Run();

    // The line that tells of a sender refused for strReason.
    static std::string RefusalLine(const std::string& strAddress, const std::string& strReason);

private:
    template <typename TStream>
    void ServeStream(TStream& stream, CReceiverPoll::CWatchedSocket& watched);
    template <typename TStream>
    void ReadLines(TStream& stream, CReceiverPoll::CWatchedSocket& watched, CAckSession* pAck);
    bool TakeLine(const char* sLine, std::size_t uiLen, CAckSession* pAck);
    std::string AckSender() const;
    void PeerUp();
    void ReportSkipped(const CAckSession& ack);
    void NoteDiscardedLines(unsigned long ulCount);

    CSocketHelper& m_Peer;
    const std::string m_strAddress;
    CTlsConnection* m_pTls;
    CReceiverPoll& m_Poll;
    IReceiverSink& m_Sink;
    CRateLimitedLog& m_Log;
    CAckStreamTable* m_pAckStreams;  // null on the plain wire
    bool m_bPeerUp;                  // the sink was told of the sender's start
};

#endif
