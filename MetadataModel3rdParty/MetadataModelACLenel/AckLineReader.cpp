#include "MetadataModel3rdParty/MetadataModelACLenel/AckLineReader.h"

#include <cstring>

#include "MetadataModel3rdParty/MetadataModelACLenel/AckConfirmer.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/AckStreamTable.h"

namespace {

const char kStreamWord[] = "STREAM ";
const std::size_t kStreamWordLength = sizeof(kStreamWord) - 1;
const uint64_t kMaxSequence = ~static_cast<uint64_t>(0);
// Compile-time bounds: a 64-bit division is a library call on 32-bit x86, too dear for every digit.
const uint64_t kMaxTenth = kMaxSequence / 10;
const uint64_t kMaxLastDigit = kMaxSequence % 10;

bool IsNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::strchr("._:@-", c) != nullptr);
}

// Reads the decimal number that starts sLine and ends at a blank; *puiUsed receives the bytes it
// took with the blank. False for no digits, no blank, 0 or a number beyond 64 bits.
bool ReadSequence(const char* sLine, std::size_t uiLen, uint64_t* pullSeq, std::size_t* puiUsed)
{
    uint64_t ullSeq = 0;
    std::size_t i = 0;
    for (; i < uiLen && sLine[i] >= '0' && sLine[i] <= '9'; ++i) {
        const uint64_t ullDigit = static_cast<uint64_t>(sLine[i] - '0');
        if (ullSeq > kMaxTenth || (ullSeq == kMaxTenth && ullDigit > kMaxLastDigit)) {
            return false;
        }
        ullSeq = ullSeq * 10 + ullDigit;
    }
    if (i == 0 || i == uiLen || sLine[i] != ' ' || ullSeq == 0) {
        return false;
    }
    *pullSeq = ullSeq;
    *puiUsed = i + 1;
    return true;
}

}  // namespace

const std::size_t CAckLineReader::kMaxFirstLineLength;
const std::size_t CAckLineReader::kMaxNameLength;

CAckLineReader::CAckLineReader(CAckStreamTable& table, CAckConfirmer& confirmer)
    : m_Table(table), m_Confirmer(confirmer), m_strName(), m_pHighest(nullptr), m_ullLast(0), m_ullReading(0),
      m_ullSkipped(0)
{
}

bool CAckLineReader::IsStreamName(const char* sName, std::size_t uiLen)
{
    if (uiLen == 0 || uiLen > kMaxNameLength) {
        return false;
    }
    for (std::size_t i = 0; i < uiLen; ++i) {
        if (!IsNameByte(sName[i])) {
            return false;
        }
    }
    return true;
}

// A keep-alive is welcome before the first line too: a sender may be idle right after connecting.
T_ACK_LINE CAckLineReader::Read(const char* sLine, std::size_t uiLen)
{
    if (IsKeepAlive(sLine, uiLen)) {
        if (IsNamed()) {
            m_Confirmer.ConfirmNow(*m_pHighest);
        }
        return T_ACK_LINE{eAckKeepAlive, nullptr, 0, nullptr};
    }
    return IsNamed() ? ReadEvent(sLine, uiLen) : ReadFirst(sLine, uiLen);
}

T_ACK_LINE CAckLineReader::ReadFirst(const char* sLine, std::size_t uiLen)
{
    if (uiLen > kMaxFirstLineLength) {
        return T_ACK_LINE{eAckRefused, nullptr, 0, "first line longer than 128 bytes"};
    }
    if (uiLen <= kStreamWordLength || std::memcmp(sLine, kStreamWord, kStreamWordLength) != 0) {
        return T_ACK_LINE{eAckRefused, nullptr, 0, "first line is not \"STREAM <name>\""};
    }
    if (!IsStreamName(sLine + kStreamWordLength, uiLen - kStreamWordLength)) {
        return T_ACK_LINE{eAckRefused, nullptr, 0,
                          "stream name is not 1 to 64 letters, digits or \". _ : @ -\""};
    }
    m_strName.assign(sLine + kStreamWordLength, uiLen - kStreamWordLength);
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
