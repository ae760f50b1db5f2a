// Internal: CTlsContext, the receiver's TLS server configuration, built from the transport
// security settings at each connect, so a renewed certificate takes effect at the next connect.
#ifndef METADATA_MODEL_ACLENEL_TLS_CONTEXT_H
#define METADATA_MODEL_ACLENEL_TLS_CONTEXT_H

#include <openssl/types.h>

#include <string>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/SenderNamePolicy.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsSocketBio.h"

// The values of the five transport security settings.
struct T_TLS_SETTINGS {
    std::string strMode;  // Lenel::kTlsModeOff, kTlsModeTls or kTlsModeMutual
    std::string strCertificate;
    std::string strPrivateKey;
    std::string strCA;
    std::string strSenderNames;
};

// One thing wrong with the transport security settings: the setting at fault and why.
struct T_TLS_FAULT {
    Lenel::E_SETTING eSetting;
    std::string strReason;
};

// All configuration is this context's own (TLS 1.2 or newer, no session tickets, no password
// prompt); nothing of OpenSSL's process-wide state is changed, so a host that uses OpenSSL itself
// is not disturbed. In "tls" mode no sender certificate is asked for, and the CA file and the
// names are not read. Read-only once built, by the receiver thread.
class CTlsContext {
public:
    CTlsContext();
    ~CTlsContext();
    CTlsContext(const CTlsContext&) = delete;
    CTlsContext& operator=(const CTlsContext&) = delete;

    // Builds the context the settings describe. False when TLS is on and a file or the name list
    // is unusable, with every fault found in vFaults, in page order where they are independent
    // (never a byte of the key); the context is then off.
    bool Load(const T_TLS_SETTINGS& settings, std::vector<T_TLS_FAULT>& vFaults);

    bool IsOn() const { return m_pContext != nullptr; }
    // The server context while on, else null; owned by this object.
    SSL_CTX* Context() const { return m_pContext; }
    const CTlsSocketBio& SocketBio() const { return m_SocketBio; }
    // Whether the sender's names must be checked: "mutual" mode.
    bool ChecksSender() const { return m_bMutual; }
    const CSenderNamePolicy& SenderNames() const { return m_SenderNames; }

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
};

#endif
