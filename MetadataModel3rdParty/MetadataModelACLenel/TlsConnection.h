// Internal: CTlsConnection, the TLS session over one accepted peer socket: a non-blocking
// handshake driven by the receiver's poll, then the decrypted byte stream.
#ifndef METADATA_MODEL_ACLENEL_TLS_CONNECTION_H
#define METADATA_MODEL_ACLENEL_TLS_CONNECTION_H

#include <openssl/types.h>

#include <cstddef>
#include <string>
#include <vector>

class CTlsContext;

enum E_TLS_STEP {
    eTlsDone,       // the handshake is complete, or bytes were read
    eTlsWantRead,   // try again once the socket is readable
    eTlsWantWrite,  // try again once the socket is writable
    eTlsHello,      // the sender's whole hello is in: the next step starts the key exchange
    eTlsEnded,      // failed or closed; Reason() says why
};

// Never blocks: every step does what the socket allows and says what it waits for. Used by the
// receiver thread only; the context must outlive it.
class CTlsConnection {
public:
    explicit CTlsConnection(const CTlsContext& context);
    ~CTlsConnection();
    CTlsConnection(const CTlsConnection&) = delete;
    CTlsConnection& operator=(const CTlsConnection&) = delete;

    // Binds the session to the socket descriptor iFd (not taken over); false when out of memory.
    bool Attach(int iFd);
    // One step of the handshake. In "mutual" mode the sender's certificate is judged within it
    // (CA, validity, revocation, an allowed name), so eTlsDone only for an accepted sender. It
    // stops once with eTlsHello, before the key exchange that costs the receiver, so that the
    // caller may still refuse the sender for nothing more than reading its hello.
    E_TLS_STEP Handshake();
    // Whether the last Handshake took the handshake on to its next message.
    bool Progressed() const { return m_bProgressed; }
    // Up to *puiLen decrypted bytes into pBuffer; *puiLen receives how many (0 unless eTlsDone).
    // eTlsEnded at the sender's close_notify or TCP close as at an error.
    E_TLS_STEP Read(char* pBuffer, std::size_t* puiLen);
    // Encrypts and sends *puiLen bytes of pData; *puiLen receives how many (0 unless eTlsDone).
    // After eTlsWantWrite or eTlsWantRead the session holds the bytes, and the next Write must
    // offer the same bytes again.
    E_TLS_STEP Write(const char* pData, std::size_t* puiLen);
    // Whether decrypted bytes wait in the session, which no poll of the socket would show.
    bool HasPending() const;
    // Sends close_notify if the socket takes it at once; never waits for the sender's.
    void Shutdown();

    const std::string& Reason() const { return m_strReason; }
    // The handshake ended at the sender's alert: Reason() says what the sender refused.
    bool IsRefusedBySender() const { return m_iSenderAlert != 0; }
    // The names of the certificate the sender presented ("mutual" mode), none without one.
    std::vector<std::string> SenderCertificateNames() const;
    bool HasSenderCertificate() const;
    // Those names as a log line shows them (a few, cut short, escaped), or "no name".
    std::string ShownSenderNames() const;

    // The names a certificate is known by: its DNS subject alternative names, or its common names
    // when it has no DNS name.
    static std::vector<std::string> CertificateNames(X509* pCertificate);
    // The context's hello callback, which makes Handshake stop at eTlsHello.
    static int HoldHello(SSL* pSession, int* piAlert, void* pArg);

private:
    static int VerifySender(int iPreverified, X509_STORE_CTX* pStore);
    E_TLS_STEP Failed(int iResult, const char* sDuring);
    void AnswerKeyUpdate();
    bool IsSenderAllowed(X509* pCertificate);

    const CTlsContext& m_Context;
    SSL* m_pSession;
    std::string m_strReason;
    bool m_bHelloHeld;
    bool m_bProgressed;
    int m_iSenderAlert = 0;
};

#endif
