// Internal: aclpeer's sender loop for acknowledged delivery (--ack): every line goes into the
// spool before it is written, the host's confirmations empty the spool, and after every
// (re)connection the unconfirmed lines are written again from the host's answer on.
#ifndef TOOLS_ACLPEER_ACK_SENDER_H
#define TOOLS_ACLPEER_ACK_SENDER_H

#include "aclpeer/AckSpool.h"
#include "aclpeer/ILineSource.h"
#include "aclpeer/IResumableSource.h"
#include "aclpeer/Pacing.h"
#include "aclpeer/PeerConnection.h"
#include "aclpeer/PeerOptions.h"
#include "aclpeer/ProgressReport.h"

#include <cstdint>
#include <string>

// Ends once the source has ended (or --count is reached) and the host has confirmed every line;
// with --hold it stays connected until stopped. A confirmation beyond the highest line the spool
// ever numbered cannot have been earned (the spool was copied, or another sender has the name):
// it stops at once, and the spool keeps every line. A line longer than the host takes is never
// spooled: the lines before it are sent and confirmed, and the run ends there as a fault. Lines that are in the spool
// when aclpeer stops or is killed are sent at its next start on the same spool. The report counts the lines taken into
// the spool (each of them is delivered in the end) and, of them, those written whole to a connection; apart from them,
// the lines of an earlier run written from the spool and the lines written again after a reconnection.
class CAckSender {
public:
    CAckSender(const T_PEER_OPTIONS& options, ILineSource& source, CAckSpool& spool);
    // Returns an E_PEER_EXIT code: planned only when every line has been confirmed and the
    // connection closed as planned. The report goes to standard error.
    int Run();

private:
    using Clock = CPacing::Clock;

    bool Connect();
    bool FinishOnStop();
    bool AwaitAnswer();
    bool WriteUnconfirmed();
    void Step();
    bool TakeLines();
    // Whether the host takes strLine; says which line it cannot send when not.
    bool IsSendable(const std::string& strLine);
    void Idle();
    bool Write(const std::string& strData);
    // Writes a block of records and counts them by what they were: this run's lines written for the
    // first time, written again, or lines of an earlier run.
    bool WriteRecords(const std::string& strBlock, uint64_t ullFirstSeq, uint64_t ullLastSeq);
    void CountWritten(uint64_t ullFirstSeq, uint64_t ullLastSeq);
    void TakeConfirmations();
    // Confirms the spool up to ullSeq; false, having said why, for a confirmation not earned.
    bool TakeConfirmation(uint64_t ullSeq);
    bool IsFinished() const;
    bool IsInputOpen() const;
    void Report(bool bEndedAsPlanned) const;
    T_PROGRESS Progress() const;

    T_PEER_OPTIONS m_options;
    ILineSource& m_source;
    IResumableSource* m_pResumable;  // the source, when the spool resumes it
    CAckSpool& m_spool;
    CPeerConnection m_connection;
    std::string m_strReceived;  // what the host wrote that is not yet a whole line
    CPacing m_pacing;
    CProgressReport m_progress;
    bool m_bSourceEnded = false;
    bool m_bSaidFull = false;
    bool m_bAskedForConfirmation = false;  // a keep-alive went out since the last line
    bool m_bUnearned = false;               // the host confirmed more than was ever spooled
    bool m_bTooLong = false;                // the source holds a line longer than the host takes
    unsigned long long m_ullLines = 0;      // taken from the source into the spool
    uint64_t m_ullFirstSeq;                 // the spool's sequence of this run's first line
    uint64_t m_ullWrittenThrough = 0;       // every record up to this sequence has been written whole
    unsigned long long m_ullWritten = 0;    // of this run's lines, those written whole at least once
    unsigned long long m_ullEarlier = 0;    // lines of an earlier run written from the spool
    unsigned long long m_ullRewritten = 0;  // this run's lines written again after a (re)connection
    unsigned long long m_ullConfirmed = 0;  // records the host confirmed during this run
    unsigned long long m_ullKeepAlives = 0;
    unsigned long long m_ullConnections = 0;
};

#endif
