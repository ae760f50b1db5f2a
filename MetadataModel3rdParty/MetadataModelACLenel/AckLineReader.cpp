#include "MetadataModel3rdParty/MetadataModelACLenel/AckLineReader.h"

#include <cstring>
#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/AckConfirmer.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/AckStreamTable.h"
#include "wire/LenelWire.h"

namespace {

// The refusals in words. They name the wire's limits, so a limit changed there is told right.
struct T_REFUSALS {
    T_REFUSALS()
        : strTooLong("first line longer than " + std::to_string(LenelWire::kMaxFirstLineLength) + " bytes"),
          strNotStream(std::string("first line is not \"") + LenelWire::kStreamWord + "<name> <incarnation>\""),
          strName("stream name is not 1 to " + std::to_string(LenelWire::kMaxNameLength) + " letters, digits or \"" +
                  Spaced(LenelWire::kNamePunctuation) + "\""),
          strIncarnation("incarnation is not 1 to " + std::to_string(LenelWire::kMaxIncarnationLength) +
                         " letters or digits"),
          strTooFar("sequence more than " + std::to_string(LenelWire::kMaxSequenceStep) +
                    " above the stream's highest delivered"),
          strEventTooLong("event longer than " + std::to_string(LenelWire::kMaxLineLength) + " bytes")
    {
    }

    // ". _ : @ -" for "._:@-".
    static std::string Spaced(const char* sCharacters)
    {
        std::string strSpaced;
        for (const char* p = sCharacters; *p != '\0'; ++p) {
            strSpaced += (strSpaced.empty() ? "" : " ") + std::string(1, *p);
        }
        return strSpaced;
    }

    const std::string strTooLong;
    const std::string strNotStream;
    const std::string strName;
    const std::string strIncarnation;
    const std::string strTooFar;
    const std::string strEventTooLong;
};

const T_REFUSALS& Refusals()
{
    static const T_REFUSALS refusals;
    return refusals;
}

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

CAckLineReader::CAckLineReader(CAckStreamTable& table, CAckConfirmer& confirmer, const std::string& strSender)
    : m_Table(table), m_Confirmer(confirmer), m_strSender(strSender), m_strName(), m_pStream(nullptr), m_ullLast(0),
      m_ullReading(0), m_ullSkipped(0)
{
}

// A keep-alive is welcome before the first line too: a sender may be idle right after connecting.
T_ACK_LINE CAckLineReader::Read(const char* sLine, std::size_t uiLen)
{
    if (LenelWire::IsKeepAlive(sLine, uiLen)) {
        if (IsNamed()) {
            m_Confirmer.ConfirmNow(m_pStream->ullHighest);
        }
        return T_ACK_LINE{eAckKeepAlive, nullptr, 0, nullptr};
    }
    return IsNamed() ? ReadEvent(sLine, uiLen) : ReadFirst(sLine, uiLen);
}

T_ACK_LINE CAckLineReader::ReadFirst(const char* sLine, std::size_t uiLen)
{
    if (uiLen > LenelWire::kMaxFirstLineLength) {
        return Refuse(Refusals().strTooLong.c_str());
    }
    const std::size_t kWord = LenelWire::kStreamWordLength;
    const char* const pBlank = uiLen > kWord ? static_cast<const char*>(std::memchr(sLine + kWord, ' ', uiLen - kWord))
                                             : nullptr;
    if (pBlank == nullptr || std::memcmp(sLine, LenelWire::kStreamWord, kWord) != 0) {
        return Refuse(Refusals().strNotStream.c_str());
    }
    const std::size_t uiNameLen = static_cast<std::size_t>(pBlank - sLine) - kWord;
    const std::size_t uiIncarnationLen = uiLen - kWord - uiNameLen - 1;
    if (!LenelWire::IsStreamName(sLine + kWord, uiNameLen)) {
        return Refuse(Refusals().strName.c_str());
    }
    if (!LenelWire::IsIncarnation(pBlank + 1, uiIncarnationLen)) {
        return Refuse(Refusals().strIncarnation.c_str());
    }
    m_strName.assign(sLine + kWord, uiNameLen);
    E_ACK_OPEN eOpen = eAckOpenNew;
    m_pStream = &m_Table.Open(m_strSender, m_strName, std::string(pBlank + 1, uiIncarnationLen), &eOpen);
    m_Confirmer.ConfirmNow(m_pStream->ullHighest);
    return T_ACK_LINE{eOpen == eAckOpenRestarted ? eAckNamedAfresh : eAckNamed, nullptr, 0, nullptr};
}

// A line that goes backwards on this connection is a sender's fault; one at or below the
// highest delivered but above the connection's last is a replay, which a sender may send freely.
// A line too far above the highest would leave the stream no room to go on: it is refused before
// it moves anything.
T_ACK_LINE CAckLineReader::ReadEvent(const char* sLine, std::size_t uiLen)
{
    uint64_t ullSeq = 0;
    std::size_t uiUsed = 0;
    if (!ReadSequence(sLine, uiLen, &ullSeq, &uiUsed)) {
        return Skip(eAckFault, "line without a sequence");
    }
    // Plain delivery discards it too; skipped, it would be confirmed by the next line's number.
    if (uiLen - uiUsed > LenelWire::kMaxLineLength) {
        return Refuse(Refusals().strEventTooLong.c_str());
    }
    if (ullSeq <= m_ullLast) {
        return Skip(eAckFault, "sequence goes backwards");
    }
    const uint64_t ullHighest = m_pStream->ullHighest;
    if (ullHighest > 0 && ullSeq > ullHighest && ullSeq - ullHighest > LenelWire::kMaxSequenceStep) {
        return Refuse(Refusals().strTooFar.c_str());
    }
    m_ullLast = ullSeq;
    if (ullSeq <= ullHighest) {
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

T_ACK_LINE CAckLineReader::Refuse(const char* sFault)
{
    return T_ACK_LINE{eAckRefused, nullptr, 0, sFault};
}
