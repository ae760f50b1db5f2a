// The Lenel wire as both of its ends speak it: the plug-in's receiver on one side, the senders
// (aclpeer, the benchmark's stream sender) on the other. Every word and limit of the plain and the
// acknowledged stream lives here, so a change to one is made once; the README's wire format and
// acknowledged delivery sections say what they mean.
#ifndef ACL_WIRE_LENEL_WIRE_H
#define ACL_WIRE_LENEL_WIRE_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace LenelWire {

// Both streams: every line ends in a line feed; "{}" exactly is a keep-alive.
constexpr char kKeepAlive[] = "{}";
constexpr std::size_t kKeepAliveLength = sizeof(kKeepAlive) - 1;
// A longer line is discarded up to its line feed.
constexpr std::size_t kMaxLineLength = 1024 * 1024;
// On the acknowledged stream the limit is the event's, the text after its sequence: a line may be
// longer by the largest sequence (20 digits) and its blank.
constexpr std::size_t kMaxSequencePrefixLength = 21;

// Acknowledged: the sender's first line is "STREAM <name> <incarnation>", each further line
// "<sequence> <event line>" or a keep-alive; the plug-in writes "ACK <sequence>".
constexpr char kStreamWord[] = "STREAM ";
constexpr std::size_t kStreamWordLength = sizeof(kStreamWord) - 1;
constexpr char kAckWord[] = "ACK ";
constexpr std::size_t kAckWordLength = sizeof(kAckWord) - 1;
constexpr std::size_t kMaxFirstLineLength = 128;
constexpr std::size_t kMaxNameLength = 64;
// Besides letters and digits, a stream's name may hold these.
constexpr char kNamePunctuation[] = "._:@-";
constexpr std::size_t kMaxIncarnationLength = 32;
// A line may lie at most this far above the highest sequence its stream has delivered; only the
// first line a stream delivers (after it starts or is started afresh) may carry any sequence.
constexpr uint64_t kMaxSequenceStep = static_cast<uint64_t>(1) << 32;

inline bool IsKeepAlive(const char* sText, std::size_t uiLen)
{
    return uiLen == kKeepAliveLength && std::memcmp(sText, kKeepAlive, kKeepAliveLength) == 0;
}

inline bool IsLetterOrDigit(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A stream's name: 1 to kMaxNameLength letters, digits or kNamePunctuation.
inline bool IsStreamName(const char* sName, std::size_t uiLen)
{
    if (uiLen == 0 || uiLen > kMaxNameLength) {
        return false;
    }
    for (std::size_t i = 0; i < uiLen; ++i) {
        if (!IsLetterOrDigit(sName[i]) && (sName[i] == '\0' || std::strchr(kNamePunctuation, sName[i]) == nullptr)) {
            return false;
        }
    }
    return true;
}

// A stream's incarnation, made with the sender's state: 1 to kMaxIncarnationLength letters or digits.
inline bool IsIncarnation(const char* sText, std::size_t uiLen)
{
    if (uiLen == 0 || uiLen > kMaxIncarnationLength) {
        return false;
    }
    for (std::size_t i = 0; i < uiLen; ++i) {
        if (!IsLetterOrDigit(sText[i])) {
            return false;
        }
    }
    return true;
}

// The first line of an acknowledged stream, with its line feed.
inline std::string StreamLine(const std::string& strName, const std::string& strIncarnation)
{
    return kStreamWord + strName + " " + strIncarnation + "\n";
}

// Whether the four bytes at sText are all digits; their value in *puiValue. The bytes are taken
// as one word, the first in its lowest byte, and checked and converted a byte pair at a time.
inline bool ReadFourDigits(const char* sText, uint32_t* puiValue)
{
    const unsigned char* const p = reinterpret_cast<const unsigned char*>(sText);
    const uint32_t uiWord = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                            static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
    // A digit is 0x30 to 0x39: its high half is 3, and so is its high half once 6 is added.
    if (((uiWord & 0xF0F0F0F0u) | (((uiWord + 0x06060606u) & 0xF0F0F0F0u) >> 4)) != 0x33333333u) {
        return false;
    }
    uint32_t uiDigits = uiWord & 0x0F0F0F0Fu;
    uiDigits = (uiDigits * 10 + (uiDigits >> 8)) & 0x00FF00FFu;
    *puiValue = (uiDigits * 100 + (uiDigits >> 16)) & 0xFFFFu;
    return true;
}

// Reads the decimal digits that start sText (at most uiLen bytes) into *pullValue; returns how
// many it read, 0 when there are none or the number does not fit in 64 bits.
inline std::size_t ReadDecimal(const char* sText, std::size_t uiLen, uint64_t* pullValue)
{
    // Nine digits always fit in 32 bits, where 32-bit x86 steps cheaply: the first eight are
    // read four at a time, and 64-bit steps, with their overflow check, start only at a tenth.
    uint32_t uiValue = 0;
    std::size_t i = 0;
    uint32_t uiFour = 0;
    for (; i < 8 && i + 4 <= uiLen && ReadFourDigits(sText + i, &uiFour); i += 4) {
        uiValue = uiValue * 10000 + uiFour;
    }
    const std::size_t uiShort = uiLen < 9 ? uiLen : 9;
    for (; i < uiShort; ++i) {
        const uint32_t uiDigit = static_cast<uint32_t>(static_cast<unsigned char>(sText[i])) - '0';
        if (uiDigit > 9) {
            *pullValue = uiValue;
            return i;
        }
        uiValue = uiValue * 10 + uiDigit;
    }
    // Compile-time bounds: a 64-bit division is a library call on 32-bit x86, too dear per digit.
    constexpr uint64_t kMaxTenth = ~static_cast<uint64_t>(0) / 10;
    constexpr uint64_t kMaxLastDigit = ~static_cast<uint64_t>(0) % 10;
    uint64_t ullValue = uiValue;
    for (; i < uiLen && sText[i] >= '0' && sText[i] <= '9'; ++i) {
        const uint64_t ullDigit = static_cast<uint64_t>(sText[i] - '0');
        if (ullValue > kMaxTenth || (ullValue == kMaxTenth && ullDigit > kMaxLastDigit)) {
            return 0;
        }
        ullValue = ullValue * 10 + ullDigit;
    }
    *pullValue = ullValue;
    return i;
}

// The sequence of a confirmation "ACK <sequence>" (without its line feed); false for any other line.
inline bool ReadAck(const char* sLine, std::size_t uiLen, uint64_t* pullSeq)
{
    if (uiLen <= kAckWordLength || std::memcmp(sLine, kAckWord, kAckWordLength) != 0) {
        return false;
    }
    const std::size_t uiDigits = ReadDecimal(sLine + kAckWordLength, uiLen - kAckWordLength, pullSeq);
    return uiDigits > 0 && kAckWordLength + uiDigits == uiLen;
}

}  // namespace LenelWire

#endif
