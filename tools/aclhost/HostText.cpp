#include "tools/aclhost/HostText.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace HostText {

std::string EncodeBase64(const std::string& strBytes)
{
    static const char s_sAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string strOut;
    strOut.reserve((strBytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 2 < strBytes.size(); i += 3) {
        unsigned uiBits = (static_cast<unsigned char>(strBytes[i]) << 16) |
                          (static_cast<unsigned char>(strBytes[i + 1]) << 8) |
                          static_cast<unsigned char>(strBytes[i + 2]);
        strOut += s_sAlphabet[(uiBits >> 18) & 63];
        strOut += s_sAlphabet[(uiBits >> 12) & 63];
        strOut += s_sAlphabet[(uiBits >> 6) & 63];
        strOut += s_sAlphabet[uiBits & 63];
    }
    std::size_t uiRest = strBytes.size() - i;
    if (uiRest == 0) {
        return strOut;
    }
    unsigned uiBits = static_cast<unsigned char>(strBytes[i]) << 16;
    if (uiRest == 2) {
        uiBits |= static_cast<unsigned char>(strBytes[i + 1]) << 8;
    }
    strOut += s_sAlphabet[(uiBits >> 18) & 63];
    strOut += s_sAlphabet[(uiBits >> 12) & 63];
    strOut += uiRest == 2 ? s_sAlphabet[(uiBits >> 6) & 63] : '=';
    strOut += '=';
    return strOut;
}

std::string ToPrintable(const std::string& strLine)
{
    std::string strOut;
    strOut.reserve(strLine.size());
    for (char c : strLine) {
        unsigned char uc = static_cast<unsigned char>(c);
        if (uc >= 0x20 && uc != 0x7f) {
            strOut += c;
            continue;
        }
        char sHex[8];
        std::snprintf(sHex, sizeof sHex, "\\x%02X", uc);
        strOut += sHex;
    }
    return strOut;
}

bool IsValidUtf8(const std::string& strBytes)
{
    // The JSON library refuses to serialise invalid UTF-8; that refusal is the check.
    try {
        (void)nlohmann::json(strBytes).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

}  // namespace HostText
