// Internal: the one reader of numeric value texts, shared by the numeric settings and by the
// matching of event identifiers.
#ifndef METADATA_MODEL_BASE_VALUE_TEXT_H
#define METADATA_MODEL_BASE_VALUE_TEXT_H

#include <cstdint>
#include <string>

// The leading-integer rule: skip leading white space, one optional sign, then decimal digits up
// to the first other byte. No digits read as 0; a number beyond the signed 32-bit range reads as
// its nearer end. Never overflows, whatever the length of the text.
int32_t ReadLeadingInt32(const char* szText);

inline int32_t ReadLeadingInt32(const std::string& strText)
{
    return ReadLeadingInt32(strText.c_str());
}

#endif
