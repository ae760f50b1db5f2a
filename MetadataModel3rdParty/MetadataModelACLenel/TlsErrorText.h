// Internal: the one translation of OpenSSL's error queue into a message.
#ifndef METADATA_MODEL_ACLENEL_TLS_ERROR_TEXT_H
#define METADATA_MODEL_ACLENEL_TLS_ERROR_TEXT_H

#include <string>

// The reason of the oldest error queued on this thread, or sFallback when none is; empties the
// queue, so the next operation starts clean. OpenSSL's reasons name the failed check, never the
// bytes of a key.
std::string TakeTlsErrorText(const char* sFallback);

#endif
