// Internal: the one translation of OpenSSL's error queue into a message.
#ifndef METADATA_MODEL_ACLENEL_TLS_ERROR_TEXT_H
#define METADATA_MODEL_ACLENEL_TLS_ERROR_TEXT_H

#include <string>

// The reason of the oldest error queued on this thread, or sFallback when none is; empties the
// queue, so the next operation starts clean. OpenSSL's reasons name the failed check, never the
// bytes of a key.
std::string TakeTlsErrorText(const char* sFallback);

// The alert the sender ended a handshake with, when the oldest error queued on this thread is
// one (the queue is left as it is); 0 otherwise.
int PeekSenderAlert();

// What a sender's alert says it refused and why, in the host's terms, for example
// "refused this host's certificate: unknown CA (the sender does not trust the CA of the
// Certificate File)".
std::string SenderAlertText(int iAlert);

#endif
