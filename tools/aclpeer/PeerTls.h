// Internal: aclpeer's TLS client side: a context made once from the options, and the session over
// one connected socket.
#ifndef TOOLS_ACLPEER_PEER_TLS_H
#define TOOLS_ACLPEER_PEER_TLS_H

#include <openssl/ssl.h>

#include <string>

struct T_PEER_TLS_OPTIONS {
    bool bEnabled = false;
    std::string strCert;        // the sender's certificate, for "mutual" mode
    std::string strKey;
    std::string strCA;          // verifies the plug-in; empty: the system's CAs
    std::string strServerName;  // the name the plug-in's certificate must carry; empty: the host
    std::string strVersion;     // "1.2" or "1.3" to offer that version alone; empty: both
};

enum class E_TLS_BEGIN {
    Accepted,
    Refused,  // an alert, or a certificate or an answer this sender does not take: trying again is no use
    Dropped,  // the connection ended before any alert, as at a network fault
};

// The plug-in's certificate is always verified (TLS 1.2 or newer), against the name given or,
// without one, the host connected to. Blocking sessions: aclpeer waits for every write anyway.
class CPeerTls {
public:
    // Throws std::runtime_error naming the file when the options cannot be used.
    CPeerTls(const T_PEER_TLS_OPTIONS& options, const std::string& strHost);
    ~CPeerTls();
    CPeerTls(const CPeerTls&) = delete;
    CPeerTls& operator=(const CPeerTls&) = delete;

    // Handshakes over fd and waits until the plug-in has accepted this sender. A refusal is said
    // on standard error in the sender's terms (which of its settings the host did not take); a
    // dropped connection's reason is left in DropReason. Ends any previous session.
    E_TLS_BEGIN Begin(int fd);
    const std::string& DropReason() const { return m_strDropReason; }
    // Sends every byte; false when the session failed.
    bool SendAll(const std::string& strData);
    // Up to iSize decrypted bytes into pBuffer; 0 when the session has ended or failed. Call it
    // once the socket is readable or HasPending says so.
    int Read(char* pBuffer, int iSize);
    bool HasPending() const;
    // Whether the plug-in asked for this sender's certificate (its "mutual" mode, where only a
    // holder of a sender certificate can name a stream).
    bool IsCertificateAsked() const;
    // Sends close_notify and forgets the session; the caller closes the socket.
    void End();

private:
    E_TLS_BEGIN AwaitAcceptance(int fd);
    // Whether the failed call that gave iResult met the end of the connection rather than an
    // alert or a refused certificate; if so, keeps why in m_strDropReason.
    bool IsDropped(int iResult);
    // Sets *pArg (a bool) once the plug-in's key update has come.
    static void NoteKeyUpdate(int iWrite, int iVersion, int iContentType, const void* pBuffer, size_t uiLen,
                              SSL* pSession, void* pArg);
    // Reads until bAnswered is set, the session ends, or the wait is over.
    E_TLS_BEGIN AwaitAnswer(int fd, const bool& bAnswered);

    SSL_CTX* m_pContext;
    SSL* m_pSession = nullptr;
    std::string m_strVerifyName;
    bool m_bHasCert;
    std::string m_strDropReason;
};

#endif
