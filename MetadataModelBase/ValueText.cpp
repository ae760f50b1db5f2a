/*
 * Scans a number's text once, then clamps the result to 32 bits. The text must be non-null and end
 * in a zero byte, which stops each loop.
 */
#include "MetadataModelBase/ValueText.h"

#include <cctype>

T_DECIMAL_TEXT ReadDecimalText(const char* szText, uint64_t ullCap)
{
    T_DECIMAL_TEXT text{false, false, 0, szText};
    // An alias, so advancing p also moves the reported end.
    const char*& p = text.pEnd;
    while (std::isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    if (*p == '+' || *p == '-') {
        text.bNegative = (*p == '-');
        ++p;
    }
    for (; *p >= '0' && *p <= '9'; ++p) {
        text.bDigits = true;
        // Digits past the cap are still skipped, so pEnd lands behind the whole number.
        if (text.ullMagnitude <= ullCap) {
            text.ullMagnitude = text.ullMagnitude * 10 + static_cast<uint64_t>(*p - '0');
        }
    }
    return text;
}

int32_t ReadLeadingInt32(const char* szText)
{
    const T_DECIMAL_TEXT text = ReadDecimalText(szText, 2147483648ULL);
    // The negative side reaches one further: "2147483648" reads as 2147483647, "-2147483648"
    // exactly.
    const int64_t llLimit = text.bNegative ? 2147483648LL : 2147483647LL;
    const int64_t llMagnitude = text.ullMagnitude > static_cast<uint64_t>(llLimit)
                                    ? llLimit
                                    : static_cast<int64_t>(text.ullMagnitude);
    return static_cast<int32_t>(text.bNegative ? -llMagnitude : llMagnitude);
}
