// Internal: CAckConfirmer, the writer of an acknowledged stream's confirmations: it decides when
// a confirmation is due and writes it without ever waiting for the socket.
#ifndef METADATA_MODEL_ACLENEL_ACK_CONFIRMER_H
#define METADATA_MODEL_ACLENEL_ACK_CONFIRMER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/IAckAlarm.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/IPeerStream.h"

// A confirmation "ACK <sequence>" is due kMaxUnconfirmedLines lines or kMaxDelayMS after the
// first delivery it would confirm, whichever comes first, and at once when the stream is named
// or a keep-alive asks. The caller asks after every line (FlushIfDue), so a slow host's
// callbacks stretch the delay by one line's at most; the delay is learnt there from the alarm's
// flag, not from a clock read per line. Only the newest confirmation waits: a sender that does not read costs
// one line of memory, however long it keeps sending. A line already begun is finished before a
// newer one, so the peer always reads whole lines. A failed write ends the confirmations, not the
// reading: what the sender wrote before its connection failed (a sender that closes with
// confirmations unread resets it) is still delivered. Used by the receiver thread only.
class CAckConfirmer {
public:
    using FnWrite = std::function<E_PEER_WRITE(const char* pData, std::size_t uiLen, std::size_t* puiWritten)>;
    static const unsigned int kMaxUnconfirmedLines = 1024;
    static const int64_t kMaxDelayMS = 100;

    // alarm: the clock and the bell of the delays; it outlives the confirmer.
    explicit CAckConfirmer(IAckAlarm& alarm);

    // ullSeq is to be confirmed at once.
    void ConfirmNow(uint64_t ullSeq);
    // The callbacks of line ullSeq have returned.
    void Delivered(uint64_t ullSeq)
    {
        m_ullNewest = ullSeq;
        m_bWaiting = true;
        if (++m_uiUnconfirmed == 1) {
            StartDelay();
        }
    }
    // After a line: Flush when a confirmation or a retry may be due; otherwise reads no clock.
    void FlushIfDue(const FnWrite& fnWrite)
    {
        if (MayBeDue()) {
            Flush(fnWrite);
        }
    }
    // Writes the line begun and the newest confirmation if it is due.
    void Flush(const FnWrite& fnWrite);
    // Before the receiver closes the connection: the newest confirmation is due at once, and a
    // socket that took nothing a moment ago is tried again.
    void FlushLast(const FnWrite& fnWrite);
    // How long the caller may wait before the next Flush: -1 when nothing waits, else at most
    // kMaxDelayMS (a socket that took nothing is tried again after that).
    int WaitMS() const;

private:
    static const int64_t kNoAlarm = -1;

    // The alarm rang, or a confirmation is due at once or by the count on a socket not known blocked.
    bool MayBeDue() const
    {
        return m_rRung.load(std::memory_order_relaxed) ||
               (!m_bBlocked && !m_bFailed && (m_bNow || m_uiUnconfirmed >= kMaxUnconfirmedLines));
    }
    // The first unconfirmed line was delivered now.
    void StartDelay();
    bool IsDue(int64_t llNowMS) const;
    void WriteDue(const FnWrite& fnWrite, int64_t llNowMS);
    // Sets the alarm to the next time that matters: a blocked socket's retry, else the delay.
    void UpdateAlarm();
    int64_t NextAlarmMS() const;
    void WriteRest(const FnWrite& fnWrite, int64_t llNowMS);
    // Whether fnWrite took some of uiLen bytes at pData (*puiWritten of them); notes a blocked or
    // failed socket.
    bool TryWrite(const FnWrite& fnWrite, const char* pData, std::size_t uiLen, int64_t llNowMS,
                  std::size_t* puiWritten);

    IAckAlarm& m_Alarm;
    const std::atomic<bool>& m_rRung;
    int64_t m_llAlarmMS;        // the time the alarm is set to, or kNoAlarm
    bool m_bWaiting;            // m_ullNewest is not yet written
    bool m_bNow;                // it is due at once
    uint64_t m_ullNewest;
    unsigned int m_uiUnconfirmed;  // lines delivered since the last confirmation began
    int64_t m_llFirstMS;        // when the first of them was delivered
    bool m_bFailed;             // a write failed; nothing more is written
    bool m_bBlocked;            // the socket took nothing at m_llBlockedMS
    int64_t m_llBlockedMS;
    std::string m_strRest;      // the unwritten rest of the line begun
};

#endif
