#include "MetadataModel3rdParty/MetadataModelACLenel/AckLineReader.h"

#include <cstring>

#include "MetadataModel3rdParty/MetadataModelACLenel/AckConfirmer.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/AckStreamTable.h"
#include "wire/LenelWire.h"

namespace {

// Reads the decimal number that starts sLine and ends at a blank; *puiUsed receives the bytes it
// took with the blank. False for no digits, no blank, 0 or a number beyond 64 bits.
bool ReadSequence(const char* sLine, std::size_t uiLen, uint64_t* pullSeq, std::size_t* puiUsed)
{
    const std::size_t uiDigits = LenelWire::ReadDecimal(sLine, uiLen, pullSeq);
    if (uiDigits == 0 || uiDigits == uiLen || sLine[uiDigits] != ' ' || *pullSeq == 0) {
        return false;
    }
    *puiUsed = uiDigits + 1;
    return true;
}

}  // namespace

CAckLineReader::CAckLineReader(CAckStreamTable& table, CAckConfirmer& confirmer)
    : m_Table(table), m_Confirmer(confirmer), m_strName(), m_pHighest(nullptr), m_ullLast(0), m_ullReading(0),
      m_ullSkipped(0)
{
}

// A keep-alive is welcome before the first line too: a sender may be idle right after connecting.
T_ACK_LINE CAckLineReader::Read(const char* sLine, std::size_t uiLen)
{
    if (LenelWire::IsKeepAlive(sLine, uiLen)) {
        if (IsNamed()) {
            m_Confirmer.ConfirmNow(*m_pHighest);
        }
        return T_ACK_LINE{eAckKeepAlive, nullptr, 0, nullptr};
    }
    return IsNamed() ? ReadEvent(sLine, uiLen) : ReadFirst(sLine, uiLen);
}

T_ACK_LINE CAckLineReader::ReadFirst(const char* sLine, std::size_t uiLen)
{
    if (uiLen > LenelWire::kMaxFirstLineLength) {
        return T_ACK_LINE{eAckRefused, nullptr, 0, "first line longer than 128 bytes"};
    }
    const std::size_t kWord = LenelWire::kStreamWordLength;
    if (uiLen <= kWord || std::memcmp(sLine, LenelWire::kStreamWord, kWord) != 0) {
        return T_ACK_LINE{eAckRefused, nullptr, 0, "first line is not \"STREAM <name>\""};
    }
    if (!LenelWire::IsStreamName(sLine + kWord, uiLen - kWord)) {
        return T_ACK_LINE{eAckRefused, nullptr, 0,
                          "stream name is not 1 to 64 letters, digits or \". _ : @ -\""};
    }
    m_strName.assign(sLine + kWord, uiLen - kWord);
    m_pHighest = &m_Table.Open(m_strName);
    m_Confirmer.ConfirmNow(*m_pHighest);
    return T_ACK_LINE{eAckNamed, nullptr, 0, nullptr};
}

// A line that goes backwards on this connection is a sender's fault; one at or below the
// highest delivered but above the connection's last is a replay, which a sender may send freely.
T_ACK_LINE CAckLineReader::ReadEvent(const char* sLine, std::size_t uiLen)
{
    uint64_t ullSeq = 0;
    std::size_t uiUsed = 0;
    if (!ReadSequence(sLine, uiLen, &ullSeq, &uiUsed)) {
        return Skip(eAckFault, "line without a sequence");
    }
    if (ullSeq <= m_ullLast) {
        return Skip(eAckFault, "sequence goes backwards");
    }
    m_ullLast = ullSeq;
    if (ullSeq <= *m_pHighest) {
        return Skip(eAckReplay, nullptr);
    }
    m_ullReading = ullSeq;
    return T_ACK_LINE{eAckEvent, sLine + uiUsed, uiLen - uiUsed, nullptr};
}

T_ACK_LINE CAckLineReader::Skip(E_ACK_LINE eKind, const char* sFault)
{
    ++m_ullSkipped;
    return T_ACK_LINE{eKind, nullptr, 0, sFault};
}

void CAckLineReader::Delivered()
{
    *m_pHighest = m_ullReading;
    m_Confirmer.Delivered(m_ullReading);
}
