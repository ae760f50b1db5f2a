// Internal: CAckLineReader, one connection's side of an acknowledged stream: it reads the
// stream's first line and the sequence of each event line, decides which lines reach the host,
// and tells the confirmer what to confirm.
#ifndef METADATA_MODEL_ACLENEL_ACK_LINE_READER_H
#define METADATA_MODEL_ACLENEL_ACK_LINE_READER_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/AckConfirmer.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/AckStreamTable.h"

enum E_ACK_LINE {
    eAckNamed,        // the first line named the stream; its answer is on the way
    eAckNamedAfresh,  // as eAckNamed, for a known stream under a new incarnation, which starts afresh
    eAckEvent,        // deliver sText, then call Delivered
    eAckKeepAlive,    // "{}"; the latest confirmation is on the way once the stream is named
    eAckReplay,       // at or below the highest delivered: skipped
    eAckFault,        // breaks the stream's rules: skipped; the connection goes on
    eAckRefused,      // no stream named, or a sequence beyond the stream's room: the connection must end
};

struct T_ACK_LINE {
    E_ACK_LINE eKind;
    const char* sText;     // eAckEvent: the event line as the host receives it
    std::size_t uiLen;
    const char* sFault;    // eAckFault, eAckRefused: why, in a few words
};

// The first line is "STREAM <name> <incarnation>"; every further line but "{}" is
// "<sequence> <event line>", the sequence a decimal number from 1 that rises from line to line,
// by at most 2^32 above the highest delivered once the stream has delivered a line. Lines at or
// below the highest sequence delivered for the stream (a sender's replay after a fault) are
// skipped, so each reaches the host once. The stream is the sender's own (strSender, the identity
// the receiver vouches for). Used by the receiver thread only; the table and the confirmer
// outlive it.
class CAckLineReader {
public:
    CAckLineReader(CAckStreamTable& table, CAckConfirmer& confirmer, const std::string& strSender);

    CAckLineReader(const CAckLineReader&) = delete;
    CAckLineReader& operator=(const CAckLineReader&) = delete;

    // sLine: one line without its line feed.
    T_ACK_LINE Read(const char* sLine, std::size_t uiLen);
    // The callbacks of the event line that Read returned last have returned.
    void Delivered()
    {
        m_pStream->ullHighest = m_ullReading;
        m_Confirmer.Delivered(m_ullReading);
    }

    bool IsNamed() const { return m_pStream != nullptr; }
    const std::string& Name() const { return m_strName; }
    unsigned long long Skipped() const { return m_ullSkipped; }

private:
    T_ACK_LINE ReadFirst(const char* sLine, std::size_t uiLen);
    T_ACK_LINE ReadEvent(const char* sLine, std::size_t uiLen);
    T_ACK_LINE Skip(E_ACK_LINE eKind, const char* sFault);
    static T_ACK_LINE Refuse(const char* sFault);

    CAckStreamTable& m_Table;
    CAckConfirmer& m_Confirmer;
    const std::string m_strSender;
    std::string m_strName;
    T_ACK_STREAM* m_pStream;  // the stream's entry in the table, null until named
    uint64_t m_ullLast;       // the sequence of this connection's last numbered line
    uint64_t m_ullReading;    // the sequence of the event line being delivered
    unsigned long long m_ullSkipped;
};

#endif
