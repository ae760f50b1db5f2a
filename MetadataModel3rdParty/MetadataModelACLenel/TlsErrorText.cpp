/*
 * Takes the oldest queued OpenSSL code before clearing the rest; a code without a reason string
 * also gives sFallback.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsErrorText.h"

#include <openssl/err.h>

std::string TakeTlsErrorText(const char* sFallback)
{
    const unsigned long ulError = ERR_get_error();
    ERR_clear_error();
    const char* sReason = ulError != 0 ? ERR_reason_error_string(ulError) : nullptr;
    return sReason != nullptr ? sReason : sFallback;
}
