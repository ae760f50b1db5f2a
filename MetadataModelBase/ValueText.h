// Internal: the one reader of numeric value texts, shared by the numeric settings, the address
// settings, the matching of event identifiers and the Lenel model's Allowed Senders list. The
// socket helper's GetOptionAsInt reads header options with strtol by the same rule, since that
// helper builds on SysUtils alone (MetadataModelHelper/SocketHelper.h).
#ifndef METADATA_MODEL_BASE_VALUE_TEXT_H
#define METADATA_MODEL_BASE_VALUE_TEXT_H

#include <cstdint>
#include <string>

// What every numeric value text starts with: leading white space, one optional sign, then the
// decimal digits up to the first other byte. The magnitude stops growing once it passes ullCap,
// so no length of digits can overflow.
struct T_DECIMAL_TEXT {
    bool bNegative;
    bool bDigits;
    uint64_t ullMagnitude;
    const char* pEnd;
};

T_DECIMAL_TEXT ReadDecimalText(const char* szText, uint64_t ullCap);

// The leading-integer rule: skip leading white space, one optional sign, then decimal digits up
// to the first other byte. No digits read as 0; a number beyond the signed 32-bit range reads as
// its nearer end. Never overflows, whatever the length of the text.
int32_t ReadLeadingInt32(const char* szText);

inline int32_t ReadLeadingInt32(const std::string& strText)
{
    return ReadLeadingInt32(strText.c_str());
}

#endif
