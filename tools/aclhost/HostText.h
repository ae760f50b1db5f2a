// Internal: aclhost's text helpers: the interface's fixed character arrays and received lines.
#ifndef TOOLS_ACLHOST_HOST_TEXT_H
#define TOOLS_ACLHOST_HOST_TEXT_H

#include "MetadataModelBase/IPluginModel.h"
#include "MetadataModelBase/PluginText.h"

#include <string>

namespace HostText {

// The interface's fixed character arrays are read and written as every host does.
using ::CopyText;
using ::ReadText;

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
