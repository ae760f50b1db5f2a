#include "aclhost/HostText.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace HostText {

// Writes ullValue only on success, so a caller's default survives a failure. Signs, spaces and
// empty text count as not a number; leading zeros are accepted, so "007" gives 7.
E_DECIMAL ReadDecimal(const std::string& strText, unsigned long long ullMax, unsigned long long& ullValue)
{
    if (strText.empty() || strText.find_first_not_of("0123456789") != std::string::npos) {
        return eDecimalNotNumber;
    }
    unsigned long long ullNumber = 0;
    for (char c : strText) {
        const unsigned int uiDigit = static_cast<unsigned int>(c - '0');
        // Tests before multiplying, so the number can never wrap; the first condition keeps the
        // subtraction from going below zero. With a maximum of 255, "256" fails at its last digit
        // because 25 > (255 - 6) / 10 = 24, while "255" passes with 25 against 25.
        if (uiDigit > ullMax || ullNumber > (ullMax - uiDigit) / 10) {
            return eDecimalTooLarge;
        }
        ullNumber = ullNumber * 10 + uiDigit;
    }
    ullValue = ullNumber;
    return eDecimalValid;
}

namespace {

// Levenshtein distance, one row at a time.
std::size_t EditDistance(const std::string& strA, const std::string& strB)
{
    // After row i, vRow[j] is the distance between the first i characters of strA and the first j
    // of strB. For "ab" against "b" the rows are 0 1, then 1 1, then 2 1, which gives 1.
    std::vector<std::size_t> vRow(strB.size() + 1);
    for (std::size_t j = 0; j < vRow.size(); ++j) {
        vRow[j] = j;
    }
    for (std::size_t i = 1; i <= strA.size(); ++i) {
        std::size_t uiDiagonal = vRow[0];
        vRow[0] = i;
        for (std::size_t j = 1; j <= strB.size(); ++j) {
            // Saved before the cell is overwritten, because the next column needs it as its
            // diagonal.
            const std::size_t uiAbove = vRow[j];
            const std::size_t uiReplace = uiDiagonal + (strA[i - 1] == strB[j - 1] ? 0 : 1);
            vRow[j] = std::min(std::min(uiAbove, vRow[j - 1]) + 1, uiReplace);
            uiDiagonal = uiAbove;
        }
    }
    return vRow.back();
}

}  // namespace

std::string Join(const std::vector<std::string>& vTexts, const char* sSeparator)
{
    std::string strAll;
    for (const std::string& strText : vTexts) {
        strAll += (strAll.empty() ? "" : sSeparator) + strText;
    }
    return strAll;
}

std::string FindNearest(const std::string& strText, const std::vector<std::string>& vKnown)
{
    std::string strNearest;
    std::size_t uiBest = 0;
    for (const std::string& strKnown : vKnown) {
        const std::size_t uiDistance = EditDistance(strText, strKnown);
        // The strict comparison keeps the earlier name on a tie. An empty vKnown yields an empty
        // string.
        if (strNearest.empty() || uiDistance < uiBest) {
            strNearest = strKnown;
            uiBest = uiDistance;
        }
    }
    return strNearest;
}

void AppendBase64(std::string& strOut, const char* sBytes, std::size_t uiLen)
{
    static const char s_sAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Unsigned bytes are needed here: a negative char would spread its sign bits over the
    // neighbouring bytes when shifted.
    const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(sBytes);
    std::size_t i = 0;
    // Written as i + 2 < uiLen because uiLen - 2 would wrap for inputs shorter than two bytes.
    for (; i + 2 < uiLen; i += 3) {
        // Three bytes form 24 bits, read as four groups of six. "Man" is 0x4D616E, giving the
        // indexes 19, 22, 5 and 46, which is "TWFu".
        unsigned uiBits = (pBytes[i] << 16) | (pBytes[i + 1] << 8) | pBytes[i + 2];
        const char sQuad[4] = {s_sAlphabet[(uiBits >> 18) & 63], s_sAlphabet[(uiBits >> 12) & 63],
                               s_sAlphabet[(uiBits >> 6) & 63], s_sAlphabet[uiBits & 63]};
        strOut.append(sQuad, 4);
    }
    std::size_t uiRest = uiLen - i;
    if (uiRest == 0) {
        return;
    }
    // One or two bytes are left; the missing bits are zero and "=" fills the quad. "M" becomes
    // "TQ==" and "Ma" becomes "TWE=".
    unsigned uiBits = pBytes[i] << 16;
    if (uiRest == 2) {
        uiBits |= pBytes[i + 1] << 8;
    }
    const char sQuad[4] = {s_sAlphabet[(uiBits >> 18) & 63], s_sAlphabet[(uiBits >> 12) & 63],
                           uiRest == 2 ? s_sAlphabet[(uiBits >> 6) & 63] : '=', '='};
    strOut.append(sQuad, 4);
}

namespace {

void AppendHex(std::string& strOut, unsigned char uc)
{
    static const char s_sDigits[] = "0123456789ABCDEF";
    // The array has no terminator, so it must be appended with its length. Byte 0x0A comes out as
    // \x0A.
    const char sHex[4] = {'\\', 'x', s_sDigits[uc >> 4], s_sDigits[uc & 15]};
    strOut.append(sHex, 4);
}

// The length of the valid UTF-8 sequence at uiAt (overlong forms, surrogates and values past
// U+10FFFF excluded) with its code point, 0 when there is none.
std::size_t DecodeUtf8(const char* sBytes, std::size_t uiLen, std::size_t uiAt, unsigned long& ulCode)
{
    unsigned char uc = static_cast<unsigned char>(sBytes[uiAt]);
    std::size_t uiSeq = uc < 0x80 ? 1 : (uc >> 5) == 0x6 ? 2 : (uc >> 4) == 0xE ? 3 : (uc >> 3) == 0x1E ? 4 : 0;
    if (uiSeq == 0 || uiAt + uiSeq > uiLen) {
        return 0;
    }
    ulCode = uiSeq == 1 ? uc : uc & (0x7F >> uiSeq);
    for (std::size_t i = 1; i < uiSeq; ++i) {
        unsigned char ucNext = static_cast<unsigned char>(sBytes[uiAt + i]);
        if ((ucNext & 0xC0) != 0x80) {
            return 0;
        }
        ulCode = (ulCode << 6) | (ucNext & 0x3F);
    }
    static const unsigned long s_ulMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    bool bValid = ulCode >= s_ulMinimum[uiSeq] && ulCode <= 0x10FFFF && (ulCode < 0xD800 || ulCode > 0xDFFF);
    return bValid ? uiSeq : 0;
}

// What a terminal or a page acts on instead of showing it: C0, DEL and C1 (a terminal reads
// U+009B as CSI, U+009D as OSC), and Unicode's bidirectional controls, which reorder the text
// around them so that it reads otherwise than it is.
bool IsControl(unsigned long ulCode)
{
    return ulCode < 0x20 || (ulCode >= 0x7F && ulCode <= 0x9F) || ulCode == 0x61C || ulCode == 0x200E ||
           ulCode == 0x200F || (ulCode >= 0x202A && ulCode <= 0x202E) || (ulCode >= 0x2066 && ulCode <= 0x2069);
}

void AppendCodePoint(std::string& strOut, unsigned long ulCode)
{
    static const char s_sDigits[] = "0123456789ABCDEF";
    const char sEscape[6] = {'\\', 'u', s_sDigits[(ulCode >> 12) & 15], s_sDigits[(ulCode >> 8) & 15],
                             s_sDigits[(ulCode >> 4) & 15], s_sDigits[ulCode & 15]};
    strOut.append(sEscape, 6);
}

}  // namespace

namespace {

// How many bytes from uiAt on are printable ASCII (0x20 to 0x7E), a machine word at a time: a
// word has a byte below 0x20 when (w - 0x20...) borrows into a clear top bit, and one above 0x7E
// when (w + 0x01...) or w sets a top bit.
std::size_t PrintableAsciiRun(const char* sLine, std::size_t uiLen, std::size_t uiAt)
{
    using TWord = std::uintptr_t;
    constexpr TWord kOnes = ~static_cast<TWord>(0) / 255;
    constexpr TWord kTops = kOnes * 0x80;
    std::size_t i = uiAt;
    for (; i + sizeof(TWord) <= uiLen; i += sizeof(TWord)) {
        TWord w;
        std::memcpy(&w, sLine + i, sizeof w);
        if ((((w - kOnes * 0x20) & ~w) | ((w + kOnes) | w)) & kTops) {
            break;
        }
    }
    while (i < uiLen && static_cast<unsigned char>(sLine[i]) >= 0x20 && static_cast<unsigned char>(sLine[i]) < 0x7F) {
        ++i;
    }
    return i - uiAt;
}

}  // namespace

void AppendPrintable(std::string& strOut, const char* sLine, std::size_t uiLen)
{
    // Runs of printable text go in one append; most lines are a single run of ASCII.
    std::size_t uiRun = 0;
    for (std::size_t i = 0; i < uiLen;) {
        i += PrintableAsciiRun(sLine, uiLen, i);
        if (i == uiLen) {
            break;
        }
        unsigned long ulCode = 0;
        std::size_t uiSeq = DecodeUtf8(sLine, uiLen, i, ulCode);
        if (uiSeq != 0 && !IsControl(ulCode)) {
            i += uiSeq;
            continue;
        }
        strOut.append(sLine + uiRun, i - uiRun);
        if (uiSeq > 1) {
            AppendCodePoint(strOut, ulCode);
            i += uiSeq;
        } else {
            AppendHex(strOut, static_cast<unsigned char>(sLine[i]));
            ++i;
        }
        uiRun = i;
    }
    strOut.append(sLine + uiRun, uiLen - uiRun);
}

std::string StatusName(const IPluginModel2& model)
{
    // The preset makes the answer "disconnected" if the model leaves the status unset.
    EMetadataStatus eStatus = eMETADATA_STATUS_DISCONNECT;
    model.GetStatus(&eStatus);
    switch (eStatus) {
    case eMETADATA_STATUS_CONNECTED:
        return "connected";
    case eMETADATA_STATUS_CONNECTING:
        return "connecting";
    default:
        return "disconnected";
    }
}

const char* EventName(unsigned int uiEventID)
{
    switch (uiEventID) {
    case eMETADATA_EVENT_CONNECTION_LOST:
        return "CONNECTION_LOST";
    case eMETADATA_EVENT_CONNECTION_RESTORE:
        return "CONNECTION_RESTORE";
    default:
        return "UNKNOWN";
    }
}

std::string LastError(const IPluginModel2& model)
{
    TPluginErrorMsg error{};
    model.GetLastErrorMessage(&error);
    // Forces an end within the fixed array, in case the message fills it completely.
    error.sErrorMsg[sizeof error.sErrorMsg - 1] = '\0';
    // The leading ": " lets callers append the result directly to their own text; without a
    // message nothing is added.
    return error.sErrorMsg[0] ? std::string(": ") + error.sErrorMsg : std::string();
}

bool IsValidUtf8(const char* sBytes, std::size_t uiLen)
{
    for (std::size_t i = 0; i < uiLen;) {
        if (static_cast<unsigned char>(sBytes[i]) < 0x80) {
            ++i;
            continue;
        }
        unsigned long ulCode = 0;
        std::size_t uiSeq = DecodeUtf8(sBytes, uiLen, i, ulCode);
        if (uiSeq == 0) {
            return false;
        }
        i += uiSeq;
    }
    return true;
}

}  // namespace HostText
