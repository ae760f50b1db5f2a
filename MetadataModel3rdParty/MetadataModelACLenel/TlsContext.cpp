#include "MetadataModel3rdParty/MetadataModelACLenel/TlsContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "MetadataModel3rdParty/MetadataModelACLenel/TlsErrorText.h"

namespace {

// An encrypted key would make OpenSSL prompt on the host's terminal; it fails instead.
int RefusePassword(char*, int, int, void*)
{
    return 0;
}

// Why a file cannot be opened for reading, or empty when it can.
std::string UnreadableReason(const std::string& strPath)
{
    FILE* pFile = std::fopen(strPath.c_str(), "r");
    if (pFile == nullptr) {
        return std::string("cannot read ") + strPath + " (" + std::strerror(errno) + ")";
    }
    std::fclose(pFile);
    return std::string();
}

bool Fail(E_TLS_INPUT eInput, const std::string& strWhy, T_TLS_FAULT& fault)
{
    fault.eInput = eInput;
    fault.strReason = strWhy;
    return false;
}

}  // namespace

CTlsContext::CTlsContext() : m_pContext(nullptr), m_bMutual(false), m_SenderNames(), m_SocketBio()
{
}

CTlsContext::~CTlsContext()
{
    Clear();
}

void CTlsContext::Clear()
{
    SSL_CTX_free(m_pContext);
    m_pContext = nullptr;
    m_bMutual = false;
}

bool CTlsContext::Load(const T_TLS_SETTINGS& settings, T_TLS_FAULT& fault)
{
    Clear();
    const bool bMutual = settings.bMutual;
    if (!CheckPaths(settings, fault)) {
        return false;
    }
    std::string strError;
    if (bMutual && !m_SenderNames.Parse(settings.strSenderNames, strError)) {
        return Fail(eTlsInputSenderNames, strError, fault);
    }
    if (!m_SocketBio.IsValid()) {
        return Fail(eTlsInputLibrary, "out of memory", fault);
    }
    ERR_clear_error();
    m_pContext = SSL_CTX_new(TLS_server_method());
    if (m_pContext == nullptr) {
        return Fail(eTlsInputLibrary, TakeTlsErrorText("cannot create a TLS context"), fault);
    }
    SSL_CTX_set_min_proto_version(m_pContext, TLS1_2_VERSION);
    // The receiver never writes on its own: no tickets after the handshake, no renegotiation.
    SSL_CTX_set_options(m_pContext, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION);
    SSL_CTX_set_num_tickets(m_pContext, 0);
    SSL_CTX_set_session_cache_mode(m_pContext, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_default_passwd_cb(m_pContext, RefusePassword);
    if (!LoadIdentity(settings, fault)) {
        Clear();
        return false;
    }
    if (bMutual && !LoadSenderCA(settings.strCA, fault)) {
        Clear();
        return false;
    }
    m_bMutual = bMutual;
    return true;
}

// Every file the mode needs is named and readable, so a missing one is said before any is parsed.
bool CTlsContext::CheckPaths(const T_TLS_SETTINGS& settings, T_TLS_FAULT& fault)
{
    const bool bMutual = settings.bMutual;
    const struct {
        E_TLS_INPUT eInput;
        const std::string& strPath;
        bool bNeeded;
    } vFiles[] = {
        {eTlsInputCertificate, settings.strCertificate, true},
        {eTlsInputPrivateKey, settings.strPrivateKey, true},
        {eTlsInputCA, settings.strCA, bMutual},
    };
    for (const auto& file : vFiles) {
        if (!file.bNeeded) {
            continue;
        }
        if (file.strPath.empty()) {
            return Fail(file.eInput, bMutual && file.eInput == eTlsInputCA ? "not set (mutual mode needs it)" : "not set",
                        fault);
        }
        const std::string strUnreadable = UnreadableReason(file.strPath);
        if (!strUnreadable.empty()) {
            return Fail(file.eInput, strUnreadable, fault);
        }
    }
    return true;
}

bool CTlsContext::LoadIdentity(const T_TLS_SETTINGS& settings, T_TLS_FAULT& fault)
{
    if (SSL_CTX_use_certificate_chain_file(m_pContext, settings.strCertificate.c_str()) != 1) {
        return Fail(eTlsInputCertificate, "no PEM certificate (" + TakeTlsErrorText("unreadable") + ")", fault);
    }
    // OpenSSL compares the key with the certificate as it takes it.
    if (SSL_CTX_use_PrivateKey_file(m_pContext, settings.strPrivateKey.c_str(), SSL_FILETYPE_PEM) != 1 &&
        ERR_GET_REASON(ERR_peek_error()) != X509_R_KEY_VALUES_MISMATCH) {
        return Fail(eTlsInputPrivateKey, "no unencrypted PEM private key (" + TakeTlsErrorText("unreadable") + ")",
                    fault);
    }
    if (ERR_peek_error() != 0 || SSL_CTX_check_private_key(m_pContext) != 1) {
        ERR_clear_error();
        return Fail(eTlsInputPrivateKey, "does not match the certificate", fault);
    }
    return true;
}

// The CA's names are also offered to the sender, so that one holding several certificates picks
// the right one.
bool CTlsContext::LoadSenderCA(const std::string& strCA, T_TLS_FAULT& fault)
{
    if (SSL_CTX_load_verify_locations(m_pContext, strCA.c_str(), nullptr) != 1) {
        return Fail(eTlsInputCA, "no PEM CA certificate (" + TakeTlsErrorText("unreadable") + ")", fault);
    }
    STACK_OF(X509_NAME)* pNames = SSL_load_client_CA_file(strCA.c_str());
    if (pNames != nullptr) {
        SSL_CTX_set_client_CA_list(m_pContext, pNames);
    }
    ERR_clear_error();
    SSL_CTX_set_verify(m_pContext, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    return true;
}
