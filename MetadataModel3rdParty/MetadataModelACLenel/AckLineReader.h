// Internal: CAckLineReader, one connection's side of an acknowledged stream: it reads the
// stream's first line and the sequence of each event line, decides which lines reach the host,
// and tells the confirmer what to confirm.
#ifndef METADATA_MODEL_ACLENEL_ACK_LINE_READER_H
#define METADATA_MODEL_ACLENEL_ACK_LINE_READER_H

#include <cstddef>
#include <cstdint>
#include <string>

class CAckConfirmer;
class CAckStreamTable;

enum E_ACK_LINE {
    eAckNamed,      // the first line named the stream; its answer is on the way
    eAckEvent,      // deliver sText, then call Delivered
    eAckKeepAlive,  // "{}"; the latest confirmation is on the way once the stream is named
    eAckReplay,     // at or below the highest delivered: skipped
    eAckFault,      // breaks the stream's rules: skipped; the connection goes on
    eAckRefused,    // no stream named: the connection must end
};

struct T_ACK_LINE {
    E_ACK_LINE eKind;
    const char* sText;     // eAckEvent: the event line as the host receives it
    std::size_t uiLen;
    const char* sFault;    // eAckFault, eAckRefused: why, in a few words
};

// The first line is "STREAM <name>"; every further line but "{}" is "<sequence> <event line>",
// the sequence a decimal number from 1 that rises from line to line. Lines at or below the
// highest sequence delivered for the stream (a sender's replay after a fault) are skipped, so
// each reaches the host once. Used by the receiver thread only; the table and the confirmer
// outlive it.
class CAckLineReader {
public:
    CAckLineReader(CAckStreamTable& table, CAckConfirmer& confirmer);

    CAckLineReader(const CAckLineReader&) = delete;
    CAckLineReader& operator=(const CAckLineReader&) = delete;

    // sLine: one line without its line feed.
    T_ACK_LINE Read(const char* sLine, std::size_t uiLen);
    // The callbacks of the event line that Read returned last have returned.
    void Delivered();

    bool IsNamed() const { return m_pHighest != nullptr; }
    const std::string& Name() const { return m_strName; }
    unsigned long long Skipped() const { return m_ullSkipped; }

private:
    T_ACK_LINE ReadFirst(const char* sLine, std::size_t uiLen);
    T_ACK_LINE ReadEvent(const char* sLine, std::size_t uiLen);
    T_ACK_LINE Skip(E_ACK_LINE eKind, const char* sFault);

    CAckStreamTable& m_Table;
    CAckConfirmer& m_Confirmer;
    std::string m_strName;
    uint64_t* m_pHighest;  // the stream's entry in the table, null until named
    uint64_t m_ullLast;    // the sequence of this connection's last numbered line
    uint64_t m_ullReading; // the sequence of the event line being delivered
    unsigned long long m_ullSkipped;
};

#endif
