/*
 * Turns OpenSSL's per-thread error queue and the alerts a sender answers with into message text.
 * PeekSenderAlert leaves the queue intact while TakeTlsErrorText empties it, so the peek has to
 * come first; the number it returns is what SenderAlertText puts into words.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsErrorText.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

std::string TakeTlsErrorText(const char* sFallback)
{
    const unsigned long ulError = ERR_get_error();
    ERR_clear_error();
    // The lookup gives null for a code without a registered text, so sFallback covers that case as
    // well as an empty queue.
    const char* sReason = ulError != 0 ? ERR_reason_error_string(ulError) : nullptr;
    return sReason != nullptr ? sReason : sFallback;
}

int PeekSenderAlert()
{
    const unsigned long ulError = ERR_peek_error();
    // OpenSSL queues a received alert as the offset, 1000, plus the alert's number: unknown CA,
    // 48, arrives as reason 1048 and leaves here as 48. An empty queue peeks as 0, which is not of
    // the SSL library.
    if (ERR_GET_LIB(ulError) != ERR_LIB_SSL || ERR_GET_REASON(ulError) <= SSL_AD_REASON_OFFSET) {
        return 0;
    }
    return ERR_GET_REASON(ulError) - SSL_AD_REASON_OFFSET;
}

std::string SenderAlertText(int iAlert)
{
    const std::string strCertificate = "refused this host's certificate: ";
    switch (iAlert) {
    case SSL_AD_UNKNOWN_CA:
        return strCertificate + "unknown CA (the sender does not trust the CA of the Certificate File)";
    case SSL_AD_BAD_CERTIFICATE:
        return strCertificate +
               "bad certificate (the sender could not verify the Certificate File's certificate: most often it "
               "does not carry the name the sender expects)";
    case SSL_AD_CERTIFICATE_EXPIRED:
        return strCertificate +
               "certificate expired (the Certificate File's certificate is expired or not yet valid by the "
               "sender's clock)";
    case SSL_AD_CERTIFICATE_REVOKED:
        return strCertificate + "certificate revoked (the sender holds the Certificate File's certificate revoked)";
    case SSL_AD_UNSUPPORTED_CERTIFICATE:
    case SSL_AD_CERTIFICATE_UNKNOWN:
        return strCertificate + SSL_alert_desc_string_long(iAlert) +
               " (the sender does not take the Certificate File's certificate)";
    // This alert can have causes other than the certificate, so the text does without the
    // certificate prefix.
    case SSL_AD_HANDSHAKE_FAILURE:
        return "refused the TLS handshake: handshake failure (the sender takes nothing this host offers, or "
               "does not accept the Certificate File's certificate)";
    case SSL_AD_PROTOCOL_VERSION:
        return "refused the TLS handshake: protocol version (the sender does not take the TLS versions this "
               "host offers)";
    default:
        return std::string("ended the TLS handshake with the alert \"") + SSL_alert_desc_string_long(iAlert) + "\"";
    }
}
