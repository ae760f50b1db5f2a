#include "aclhost/HostText.h"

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

namespace {

void AppendHex(std::string& strOut, unsigned char uc)
{
    char sHex[8];
    std::snprintf(sHex, sizeof sHex, "\\x%02X", uc);
    strOut += sHex;
}

// The length of the valid UTF-8 sequence at uiAt (overlong forms, surrogates and values past
// U+10FFFF excluded), 0 when there is none.
std::size_t Utf8SequenceLength(const std::string& strBytes, std::size_t uiAt)
{
    unsigned char uc = static_cast<unsigned char>(strBytes[uiAt]);
    std::size_t uiLen = uc < 0x80 ? 1 : (uc >> 5) == 0x6 ? 2 : (uc >> 4) == 0xE ? 3 : (uc >> 3) == 0x1E ? 4 : 0;
    if (uiLen == 0 || uiAt + uiLen > strBytes.size()) {
        return 0;
    }
    unsigned long ulCode = uiLen == 1 ? uc : uc & (0x7F >> uiLen);
    for (std::size_t i = 1; i < uiLen; ++i) {
        unsigned char ucNext = static_cast<unsigned char>(strBytes[uiAt + i]);
        if ((ucNext & 0xC0) != 0x80) {
            return 0;
        }
        ulCode = (ulCode << 6) | (ucNext & 0x3F);
    }
    static const unsigned long s_ulMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    bool bValid = ulCode >= s_ulMinimum[uiLen] && ulCode <= 0x10FFFF && (ulCode < 0xD800 || ulCode > 0xDFFF);
    return bValid ? uiLen : 0;
}

}  // namespace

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
        AppendHex(strOut, uc);
    }
    return strOut;
}

std::string ToDisplayText(const std::string& strLine)
{
    std::string strOut;
    strOut.reserve(strLine.size());
    for (std::size_t i = 0; i < strLine.size();) {
        unsigned char uc = static_cast<unsigned char>(strLine[i]);
        std::size_t uiLen = Utf8SequenceLength(strLine, i);
        if (uiLen == 0 || uc < 0x20 || uc == 0x7f) {
            AppendHex(strOut, uc);
            ++i;
            continue;
        }
        strOut.append(strLine, i, uiLen);
        i += uiLen;
    }
    return strOut;
}

std::string StatusName(const IPluginModel2& model)
{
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

std::string LastError(const IPluginModel2& model)
{
    TPluginErrorMsg error{};
    model.GetLastErrorMessage(&error);
    error.sErrorMsg[sizeof error.sErrorMsg - 1] = '\0';
    return error.sErrorMsg[0] ? std::string(": ") + error.sErrorMsg : std::string();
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
