#include "MetadataModel3rdParty/MetadataModelACLenel/TlsContext.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "MetadataModel3rdParty/MetadataModelACLenel/JoinedText.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsConnection.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsErrorText.h"

namespace {

// TLS 1.2 offers forward secrecy and authenticated encryption only; TLS 1.3 keeps OpenSSL's
// suites, which are all of that kind.
const char* const kTls12Ciphers =
    "ECDHE-ECDSA-AES128-GCM-SHA256:ECDHE-RSA-AES128-GCM-SHA256:"
    "ECDHE-ECDSA-AES256-GCM-SHA384:ECDHE-RSA-AES256-GCM-SHA384:"
    "ECDHE-ECDSA-CHACHA20-POLY1305:ECDHE-RSA-CHACHA20-POLY1305";

// An encrypted key would make OpenSSL prompt on the host's terminal; it fails instead.
int RefusePassword(char*, int, int, void*)
{
    return 0;
}

// Why a file cannot be read, or empty when it can. A folder opens for reading and fails only once
// OpenSSL reads it, in words that do not say so.
std::string UnreadableReason(const std::string& strPath)
{
    struct stat status;
    if (stat(strPath.c_str(), &status) != 0) {
        const int iError = errno;
        return iError == ENOENT ? strPath + " does not exist" : strPath + " cannot be read: " + std::strerror(iError);
    }
    if (S_ISDIR(status.st_mode)) {
        return strPath + " is a folder";
    }
    FILE* pFile = std::fopen(strPath.c_str(), "r");
    if (pFile == nullptr) {
        return strPath + " cannot be read: " + std::strerror(errno);
    }
    std::fclose(pFile);
    return std::string();
}

// A certificate's subject as one line (RFC 2253, other than printable ASCII escaped).
std::string SubjectText(X509* pCertificate)
{
    BIO* pBio = BIO_new(BIO_s_mem());
    if (pBio == nullptr) {
        return "(a CA)";
    }
    X509_NAME_print_ex(pBio, X509_get_subject_name(pCertificate), 0, XN_FLAG_RFC2253);
    char* pText = nullptr;
    const long lLength = BIO_get_mem_data(pBio, &pText);
    std::string strText = lLength > 0 ? std::string(pText, static_cast<std::size_t>(lLength)) : "(a CA)";
    BIO_free(pBio);
    return strText;
}

// Whether pObjects hold a revocation list that pCA has signed.
bool HoldsListOf(STACK_OF(X509_OBJECT)* pObjects, X509* pCA)
{
    for (int i = 0; i < sk_X509_OBJECT_num(pObjects); ++i) {
        X509_CRL* pList = X509_OBJECT_get0_X509_CRL(sk_X509_OBJECT_value(pObjects, i));
        if (pList != nullptr && X509_NAME_cmp(X509_CRL_get_issuer(pList), X509_get_subject_name(pCA)) == 0 &&
            X509_CRL_verify(pList, X509_get0_pubkey(pCA)) == 1) {
            return true;
        }
    }
    return false;
}

// The subjects of the store's CAs that have no revocation list of their own there.
std::vector<std::string> CAsWithoutList(X509_STORE* pStore)
{
    std::vector<std::string> vSubjects;
    STACK_OF(X509_OBJECT)* pObjects = X509_STORE_get0_objects(pStore);
    for (int i = 0; i < sk_X509_OBJECT_num(pObjects); ++i) {
        X509* pCA = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(pObjects, i));
        if (pCA != nullptr && !HoldsListOf(pObjects, pCA)) {
            vSubjects.push_back(SubjectText(pCA));
        }
    }
    ERR_clear_error();
    return vSubjects;
}

bool HoldsRevocationList(X509_STORE* pStore)
{
    STACK_OF(X509_OBJECT)* pObjects = X509_STORE_get0_objects(pStore);
    for (int i = 0; i < sk_X509_OBJECT_num(pObjects); ++i) {
        if (X509_OBJECT_get_type(sk_X509_OBJECT_value(pObjects, i)) == X509_LU_CRL) {
            return true;
        }
    }
    return false;
}

bool HasFault(const std::vector<T_TLS_FAULT>& vFaults, E_TLS_INPUT eInput)
{
    for (const T_TLS_FAULT& fault : vFaults) {
        if (fault.eInput == eInput) {
            return true;
        }
    }
    return false;
}

}  // namespace

CTlsContext::CTlsContext()
    : m_pContext(nullptr), m_bMutual(false), m_SenderNames(), m_SocketBio(), m_vUncheckedCAs()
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
    m_vUncheckedCAs.clear();
}

bool CTlsContext::Load(const T_TLS_SETTINGS& settings, std::vector<T_TLS_FAULT>& vFaults)
{
    Clear();
    vFaults.clear();
    const bool bMutual = settings.bMutual;
    // Every fault that does not hide another is collected, so that one round of corrections
    // can mend them all.
    CheckPaths(settings, vFaults);
    std::string strError;
    if (bMutual && !m_SenderNames.Parse(settings.strSenderNames, strError)) {
        vFaults.push_back({eTlsInputSenderNames, strError});
    }
    if (!m_SocketBio.IsValid()) {
        vFaults.push_back({eTlsInputLibrary, "out of memory"});
        return false;
    }
    ERR_clear_error();
    m_pContext = SSL_CTX_new(TLS_server_method());
    if (m_pContext == nullptr) {
        vFaults.push_back({eTlsInputLibrary, TakeTlsErrorText("cannot create a TLS context")});
        return false;
    }
    SSL_CTX_set_min_proto_version(m_pContext, TLS1_2_VERSION);
    SSL_CTX_set_cipher_list(m_pContext, kTls12Ciphers);
    // No renegotiation, no resumption and no session ticket: every connection proves its sender
    // afresh, and the plug-in writes nothing after the handshake that a sender did not ask for. A
    // sender that only writes and closes would otherwise leave the ticket unread, and a close with
    // unread data makes its system reset the connection, discarding lines not yet sent.
    SSL_CTX_set_options(m_pContext, SSL_OP_NO_TICKET | SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    SSL_CTX_set_num_tickets(m_pContext, 0);
    SSL_CTX_set_session_cache_mode(m_pContext, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_default_passwd_cb(m_pContext, RefusePassword);
    SSL_CTX_set_client_hello_cb(m_pContext, CTlsConnection::HoldHello, nullptr);
    LoadIdentity(settings, vFaults);
    if (bMutual && !HasFault(vFaults, eTlsInputCA)) {
        LoadSenderCA(settings.strCA, vFaults);
    }
    if (!vFaults.empty()) {
        Clear();
        return false;
    }
    m_bMutual = bMutual;
    return true;
}

// Every file the mode needs is named and readable, so a missing one is said without parsing it.
void CTlsContext::CheckPaths(const T_TLS_SETTINGS& settings, std::vector<T_TLS_FAULT>& vFaults)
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
            vFaults.push_back(
                {file.eInput, bMutual && file.eInput == eTlsInputCA ? "not set (mutual mode needs it)" : "not set"});
            continue;
        }
        const std::string strUnreadable = UnreadableReason(file.strPath);
        if (!strUnreadable.empty()) {
            vFaults.push_back({file.eInput, strUnreadable});
        }
    }
}

void CTlsContext::LoadIdentity(const T_TLS_SETTINGS& settings, std::vector<T_TLS_FAULT>& vFaults)
{
    bool bCertificate = false;
    if (!HasFault(vFaults, eTlsInputCertificate)) {
        bCertificate = SSL_CTX_use_certificate_chain_file(m_pContext, settings.strCertificate.c_str()) == 1;
        if (!bCertificate) {
            vFaults.push_back({eTlsInputCertificate, "no PEM certificate (" + TakeTlsErrorText("unreadable") + ")"});
        }
    }
    if (HasFault(vFaults, eTlsInputPrivateKey)) {
        return;
    }
    // OpenSSL compares the key with the certificate as it takes it.
    if (SSL_CTX_use_PrivateKey_file(m_pContext, settings.strPrivateKey.c_str(), SSL_FILETYPE_PEM) != 1 &&
        ERR_GET_REASON(ERR_peek_error()) != X509_R_KEY_VALUES_MISMATCH) {
        vFaults.push_back(
            {eTlsInputPrivateKey, "no unencrypted PEM private key (" + TakeTlsErrorText("unreadable") + ")"});
        return;
    }
    // Without a certificate there is nothing to match the key against.
    if (bCertificate && (ERR_peek_error() != 0 || SSL_CTX_check_private_key(m_pContext) != 1)) {
        vFaults.push_back({eTlsInputPrivateKey, "does not match the certificate"});
    }
    ERR_clear_error();
}

// The CA's names are also offered to the sender, so that one holding several certificates picks
// the right one. A file without a revocation list keeps working as it did, its CAs' senders not
// checked for revocation; a file with one must hold one for every CA in it, since a CA left
// without would let its revoked senders in unseen, and every certificate of a chain is then
// checked against its issuer's list.
void CTlsContext::LoadSenderCA(const std::string& strCA, std::vector<T_TLS_FAULT>& vFaults)
{
    if (SSL_CTX_load_verify_locations(m_pContext, strCA.c_str(), nullptr) != 1) {
        vFaults.push_back({eTlsInputCA, "no PEM CA certificate (" + TakeTlsErrorText("unreadable") + ")"});
        return;
    }
    X509_STORE* pStore = SSL_CTX_get_cert_store(m_pContext);
    const std::vector<std::string> vWithoutList = CAsWithoutList(pStore);
    if (!HoldsRevocationList(pStore)) {
        m_vUncheckedCAs = vWithoutList;
    } else if (!vWithoutList.empty()) {
        vFaults.push_back({eTlsInputCA, "holds revocation lists but none for " + JoinedText(vWithoutList) +
                                            " (once the file holds one, every CA in it needs its own)"});
        return;
    } else {
        X509_STORE_set_flags(pStore, X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
    }
    STACK_OF(X509_NAME)* pNames = SSL_load_client_CA_file(strCA.c_str());
    if (pNames != nullptr) {
        SSL_CTX_set_client_CA_list(m_pContext, pNames);
    }
    ERR_clear_error();
    SSL_CTX_set_verify(m_pContext, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
}
