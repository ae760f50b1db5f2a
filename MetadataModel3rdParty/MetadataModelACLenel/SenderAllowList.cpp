/*
 * Turns the comma-separated text into pairs of network and mask, and tests addresses against them.
 * Parse cuts the text at commas and ParseEntry reads each piece through ReadDottedAddress and
 * ReadNumber, which pass one position forward and return a fault text, empty on success. Allows
 * and AllowsAny depend on m_bValid and m_vBlocks together: not valid admits nobody, valid without
 * blocks admits everybody, otherwise one block has to match.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/SenderAllowList.h"

#include <cstddef>

#include "MetadataModelBase/ValueText.h"

namespace {

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string Trimmed(const std::string& strText)
{
    std::size_t uiBegin = 0;
    std::size_t uiEnd = strText.size();
    while (uiBegin < uiEnd && IsBlank(strText[uiBegin])) {
        ++uiBegin;
    }
    while (uiEnd > uiBegin && IsBlank(strText[uiEnd - 1])) {
        --uiEnd;
    }
    return strText.substr(uiBegin, uiEnd - uiBegin);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

const char kNotAnEntry[] = "not an IPv4 address or CIDR block";

// A decimal number without leading zero, at most uiMax, starting at uiPos; uiPos moves behind it.
// The digits are read by the shared reader, which would also take blanks and a sign in front: a
// list entry allows neither, so the number must start with a digit. Returns what is wrong with
// the number (sWhat names it), empty when nothing is.
std::string ReadNumber(const std::string& strText, std::size_t& uiPos, uint32_t uiMax, const char* sWhat,
                       uint32_t& uiValue)
{
    if (uiPos >= strText.size() || !IsDigit(strText[uiPos])) {
        return kNotAnEntry;
    }
    const char* const pStart = strText.c_str() + uiPos;
    const T_DECIMAL_TEXT number = ReadDecimalText(pStart, uiMax);
    // The digits are kept as text because the value cannot show a leading zero: "010" and "10" are
    // both 10. A lone "0" passes the length test below.
    const std::string strDigits(pStart, static_cast<std::size_t>(number.pEnd - pStart));
    uiPos += strDigits.size();
    if (strDigits.size() > 1 && strDigits[0] == '0') {
        return std::string(sWhat) + " with a leading zero (" + strDigits + ")";
    }
    if (number.ullMagnitude > uiMax) {
        return std::string(sWhat) + " over " + std::to_string(uiMax) + " (" + strDigits + ")";
    }
    // Set only on success; after a fault the caller's value is unchanged.
    uiValue = static_cast<uint32_t>(number.ullMagnitude);
    return std::string();
}

// Four numbers separated by dots, starting at uiPos; uiPos moves behind the fourth. Returns the
// fault, empty when there is none.
std::string ReadDottedAddress(const std::string& strText, std::size_t& uiPos, uint32_t& uiAddress)
{
    uiAddress = 0;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (uiPos >= strText.size() || strText[uiPos] != '.') {
                return kNotAnEntry;
            }
            ++uiPos;
        }
        uint32_t uiByte = 0;
        const std::string strFault = ReadNumber(strText, uiPos, 255, "a number", uiByte);
        if (!strFault.empty()) {
            return strFault;
        }
        uiAddress = (uiAddress << 8) | uiByte;
    }
    return std::string();
}

void AddFault(std::string& strFaults, const std::string& strFault)
{
    strFaults += (strFaults.empty() ? "" : "; ") + strFault;
}

uint32_t PrefixMask(uint32_t uiPrefix)
{
    // Shifting a 32-bit value by 32 is undefined in C++, so prefix 0 is handled apart. Prefix 8
    // shifts by 24 and gives 0xFF000000; prefix 32 shifts by 0 and keeps all bits set.
    return uiPrefix == 0 ? 0u : ~0u << (32 - uiPrefix);
}

}  // namespace

CSenderAllowList::CSenderAllowList() : m_bValid(true)
{
}

bool CSenderAllowList::Parse(const std::string& strText, std::string& strError)
{
    // The old list is given up before anything is read, so each failing return leaves the state in
    // which Allows refuses everyone.
    m_vBlocks.clear();
    m_bValid = false;
    strError.clear();
    // Blank text has to be caught here: the loop below would see it as one empty entry and report
    // a fault.
    if (Trimmed(strText).empty()) {
        m_bValid = true;
        return true;
    }
    // Every bad entry is named, so one correction of the list can fix them all.
    std::vector<T_BLOCK> vBlocks;
    std::size_t uiStart = 0;
    for (unsigned int uiEntry = 1;; ++uiEntry) {
        const std::size_t uiComma = strText.find(',', uiStart);
        const std::size_t uiEnd = uiComma == std::string::npos ? strText.size() : uiComma;
        const std::string strEntry = Trimmed(strText.substr(uiStart, uiEnd - uiStart));
        T_BLOCK block = {0, 0};
        const std::string strName = "entry " + std::to_string(uiEntry);
        if (strEntry.empty()) {
            AddFault(strError, strName + " is empty");
        } else {
            const std::string strFault = ParseEntry(strEntry, block);
            if (!strFault.empty()) {
                AddFault(strError, strName + " \"" + strEntry + "\": " + strFault);
            }
        }
        // A faulty entry is pushed as {0, 0}, which would match every address. That is why vBlocks
        // stays local and is swapped in only when strError is empty.
        vBlocks.push_back(block);
        if (uiComma == std::string::npos) {
            break;
        }
        uiStart = uiComma + 1;
    }
    if (!strError.empty()) {
        return false;
    }
    m_vBlocks.swap(vBlocks);
    m_bValid = true;
    return true;
}

bool CSenderAllowList::Allows(uint32_t uiAddress) const
{
    // Validity is tested before emptiness, because a failed Parse leaves an empty list too.
    if (!m_bValid) {
        return false;
    }
    if (m_vBlocks.empty()) {
        return true;
    }
    for (const T_BLOCK& block : m_vBlocks) {
        if ((uiAddress & block.uiMask) == block.uiNetwork) {
            return true;
        }
    }
    return false;
}

bool CSenderAllowList::AllowsAny() const
{
    return m_bValid && m_vBlocks.empty();
}

bool CSenderAllowList::ParseAddress(const std::string& strText, uint32_t& uiAddress)
{
    std::size_t uiPos = 0;
    // The left side must run first, as it moves uiPos; the right side then rejects trailing text.
    // When the result is false, uiAddress may hold a partly read value.
    return ReadDottedAddress(strText, uiPos, uiAddress).empty() && uiPos == strText.size();
}

std::string CSenderAllowList::ParseEntry(const std::string& strEntry, T_BLOCK& block)
{
    std::size_t uiPos = 0;
    uint32_t uiAddress = 0;
    const std::string strAddressFault = ReadDottedAddress(strEntry, uiPos, uiAddress);
    if (!strAddressFault.empty()) {
        return strAddressFault;
    }
    // An entry without a slash is a single address, the same as "/32".
    uint32_t uiPrefix = 32;
    if (uiPos < strEntry.size()) {
        if (strEntry[uiPos] != '/') {
            return kNotAnEntry;
        }
        ++uiPos;
        const std::string strPrefixFault = ReadNumber(strEntry, uiPos, 32, "prefix length", uiPrefix);
        if (!strPrefixFault.empty()) {
            return strPrefixFault;
        }
        if (uiPos != strEntry.size()) {
            return kNotAnEntry;
        }
    }
    block.uiMask = PrefixMask(uiPrefix);
    block.uiNetwork = uiAddress & block.uiMask;
    return std::string();
}
