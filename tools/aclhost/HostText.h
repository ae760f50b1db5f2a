// Internal: aclhost's text helpers: the interface's fixed character arrays and received lines.
#ifndef TOOLS_ACLHOST_HOST_TEXT_H
#define TOOLS_ACLHOST_HOST_TEXT_H

#include "MetadataModelBase/IPluginModel.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace HostText {

// Writes a text into a fixed interface array: cut to N-1 bytes, zero-filled behind it.
template <std::size_t N>
void CopyText(char (&sDst)[N], const std::string& strSrc)
{
    std::size_t uiLen = strSrc.size() < N - 1 ? strSrc.size() : N - 1;
    std::memset(sDst, 0, N);
    std::memcpy(sDst, strSrc.data(), uiLen);
}

// Reads a text from a fixed interface array: up to the first zero byte or the end of the array.
template <std::size_t N>
std::string ReadText(const char (&sSrc)[N])
{
    const void* pZero = std::memchr(sSrc, 0, N);
    std::size_t uiLen = pZero ? static_cast<const char*>(pZero) - sSrc : N;
    return std::string(sSrc, uiLen);
}

// What ReadDecimal found in a text.
enum E_DECIMAL { eDecimalValid, eDecimalNotNumber, eDecimalTooLarge };

// The one reader of numbers that aclhost takes from its user: the whole text must be decimal
// digits, nothing before or after them (no blank, no sign), and the number at most ullMax. A
// conversion that skipped blanks, wrapped a minus sign or clamped a large number would accept
// what the user did not mean.
E_DECIMAL ReadDecimal(const std::string& strText, unsigned long long ullMax, unsigned long long& ullValue);

// The texts one after another with sSeparator between them.
std::string Join(const std::vector<std::string>& vTexts, const char* sSeparator);

// Of vKnown, the text fewest single-byte edits away from strText (the first of equals), for a
// "did you mean" hint; empty when vKnown is.
std::string FindNearest(const std::string& strText, const std::vector<std::string>& vKnown);

// Standard base64 (RFC 4648) with padding.
std::string EncodeBase64(const std::string& strBytes);

// The line for a terminal: control bytes become \xNN so that a received line cannot move the
// cursor or clear the screen; every other byte passes unchanged.
std::string ToPrintable(const std::string& strLine);

// The line for a page: valid UTF-8 throughout, control bytes and bytes that are not part of a
// valid UTF-8 sequence shown as \xNN, everything else unchanged.
std::string ToDisplayText(const std::string& strLine);

// The model's status as a word: "connected", "connecting" or "disconnected".
std::string StatusName(const IPluginModel2& model);
// ": " and the model's last error message, or nothing when it has none.
std::string LastError(const IPluginModel2& model);

// True when the bytes form valid UTF-8.
bool IsValidUtf8(const std::string& strBytes);

}  // namespace HostText

#endif
