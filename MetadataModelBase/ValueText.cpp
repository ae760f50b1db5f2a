#include "MetadataModelBase/ValueText.h"

#include <cctype>

int32_t ReadLeadingInt32(const char* szText)
{
    const char* p = szText;
    while (std::isspace(static_cast<unsigned char>(*p))) {
        ++p;
    }
    bool bNegative = false;
    if (*p == '+' || *p == '-') {
        bNegative = (*p == '-');
        ++p;
    }
    // Accumulate the magnitude, stopping growth just past the 32-bit range.
    const int64_t llLimit = bNegative ? 2147483648LL : 2147483647LL;
    int64_t llMagnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        if (llMagnitude <= llLimit) {
            llMagnitude = llMagnitude * 10 + (*p - '0');
        }
    }
    if (llMagnitude > llLimit) {
        llMagnitude = llLimit;
    }
    return static_cast<int32_t>(bNegative ? -llMagnitude : llMagnitude);
}
