// Internal: aclhost's text helpers: the interface's fixed character arrays and received lines.
#ifndef TOOLS_ACLHOST_HOST_TEXT_H
#define TOOLS_ACLHOST_HOST_TEXT_H

#include "MetadataModelBase/IPluginModel.h"
#include "MetadataModelBase/PluginText.h"

#include <string>
#include <vector>

namespace HostText {

// The interface's fixed character arrays are read and written as every host does.
using ::CopyText;
using ::ReadText;

// Appends the bytes in standard base64 (RFC 4648) with padding.
void AppendBase64(std::string& strOut, const char* sBytes, std::size_t uiLen);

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

// Appends the line for a terminal or a page, so that a received line cannot move the cursor,
// clear the screen or reorder what is shown: valid UTF-8 throughout, a control byte (C0, DEL)
// and a byte that is not part of a valid UTF-8 sequence (a raw C1 byte among them) shown as
// \xNN, a C1 or bidirectional control character as \uNNNN; all other text unchanged.
void AppendPrintable(std::string& strOut, const char* sLine, std::size_t uiLen);

// The model's status as a word: "connected", "connecting" or "disconnected".
std::string StatusName(const IPluginModel2& model);
// ": " and the model's last error message, or nothing when it has none.
std::string LastError(const IPluginModel2& model);

// True when the bytes form valid UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool IsValidUtf8(const char* sBytes, std::size_t uiLen);

}  // namespace HostText

#endif
