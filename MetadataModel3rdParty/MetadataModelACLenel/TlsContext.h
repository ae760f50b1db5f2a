// Internal: CTlsContext, the receiver's TLS server configuration, built from the transport
// security settings at each connect, so a renewed certificate takes effect at the next connect.
#ifndef METADATA_MODEL_ACLENEL_TLS_CONTEXT_H
#define METADATA_MODEL_ACLENEL_TLS_CONTEXT_H

#include <openssl/types.h>

#include <string>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/SenderNamePolicy.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsSocketBio.h"

// What a TLS server context is built from: the paths of its PEM files and the sender names.
struct T_TLS_SETTINGS {
    bool bMutual = false;  // a sender certificate is required, from strCA, with one of strSenderNames
    std::string strCertificate;
    std::string strPrivateKey;
    std::string strCA;
    std::string strSenderNames;
};

// The input of T_TLS_SETTINGS that a context could not be built from.
enum E_TLS_INPUT {
    eTlsInputCertificate,
    eTlsInputPrivateKey,
    eTlsInputCA,
    eTlsInputSenderNames,
    eTlsInputLibrary,  // none of the settings: OpenSSL itself failed (out of memory)
};

// Why a context could not be built: the input at fault and what is wrong with it (never a byte
// of the key).
struct T_TLS_FAULT {
    E_TLS_INPUT eInput = eTlsInputLibrary;
    std::string strReason;
};

// Made only while transport security is on, so "off" costs nothing. All configuration is this
// context's own (TLS 1.2 or newer, no session resumption, no password prompt); nothing of
// OpenSSL's process-wide state is changed, so a host that uses OpenSSL itself is not disturbed.
// Without bMutual no sender certificate is asked for, and the CA file and the names are not read.
// Read-only once built, by the receiver thread.
class CTlsContext {
public:
    CTlsContext();
    ~CTlsContext();
    CTlsContext(const CTlsContext&) = delete;
    CTlsContext& operator=(const CTlsContext&) = delete;

    // Builds the context the settings describe. False when a file or the name list is unusable,
    // with every fault found in vFaults, in page order where they are independent (a file that
    // cannot be read is not parsed); the context is then unusable too.
    bool Load(const T_TLS_SETTINGS& settings, std::vector<T_TLS_FAULT>& vFaults);

    // The server context once loaded, else null; owned by this object.
    SSL_CTX* Context() const { return m_pContext; }
    const CTlsSocketBio& SocketBio() const { return m_SocketBio; }
    // Whether the sender's names must be checked: bMutual.
    bool ChecksSender() const { return m_bMutual; }
    const CSenderNamePolicy& SenderNames() const { return m_SenderNames; }
    // The subjects of the Sender CA File's CAs whose senders are not checked for revocation: all
    // of them when the file holds no revocation list, else none (a CA without one is a fault).
    const std::vector<std::string>& UncheckedCAs() const { return m_vUncheckedCAs; }

private:
    // Each adds its faults to vFaults; a file with a fault already is not read again.
    static void CheckPaths(const T_TLS_SETTINGS& settings, std::vector<T_TLS_FAULT>& vFaults);
    void LoadIdentity(const T_TLS_SETTINGS& settings, std::vector<T_TLS_FAULT>& vFaults);
    void LoadSenderCA(const std::string& strCA, std::vector<T_TLS_FAULT>& vFaults);
    void Clear();

    SSL_CTX* m_pContext;
    bool m_bMutual;
    CSenderNamePolicy m_SenderNames;
    CTlsSocketBio m_SocketBio;
    std::vector<std::string> m_vUncheckedCAs;
};

#endif
