#include "MetadataModel3rdParty/MetadataModelACLenel/TlsConnection.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <climits>
#include <cstring>

#include "MetadataModel3rdParty/MetadataModelACLenel/TlsContext.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsErrorText.h"

namespace {

// A refusal names a few of the certificate's names, each cut short: a certificate may carry
// thousands, and the line is written per address every minute.
const std::size_t kShownNames = 8;
const std::size_t kShownNameLength = 100;

// A text of an ASN.1 string, or empty when it holds a zero byte (a name made to deceive).
std::string NameText(const ASN1_STRING* pString)
{
    const char* pData = reinterpret_cast<const char*>(ASN1_STRING_get0_data(pString));
    const int iLength = ASN1_STRING_length(pString);
    if (pData == nullptr || iLength <= 0 || std::memchr(pData, 0, static_cast<std::size_t>(iLength)) != nullptr) {
        return std::string();
    }
    return std::string(pData, static_cast<std::size_t>(iLength));
}

void AppendName(std::vector<std::string>& vNames, const ASN1_STRING* pString)
{
    std::string strName = NameText(pString);
    if (!strName.empty()) {
        vNames.push_back(strName);
    }
}

// strName as a log line shows it: printable ASCII as it is, any other byte as \xNN.
std::string ShownName(const std::string& strName)
{
    static const char kHex[] = "0123456789abcdef";
    std::string strShown;
    for (std::size_t i = 0; i < strName.size() && i < kShownNameLength; ++i) {
        const unsigned char ucByte = static_cast<unsigned char>(strName[i]);
        if (ucByte >= 0x20 && ucByte < 0x7f) {
            strShown += static_cast<char>(ucByte);
            continue;
        }
        strShown += std::string("\\x") + kHex[ucByte >> 4] + kHex[ucByte & 0xf];
    }
    return strName.size() > kShownNameLength ? strShown + "..." : strShown;
}

// The first kShownNames of vNames, and how many more there are.
std::string ShownNames(const std::vector<std::string>& vNames)
{
    if (vNames.empty()) {
        return "no name";
    }
    std::string strShown;
    for (std::size_t i = 0; i < vNames.size() && i < kShownNames; ++i) {
        strShown += (i > 0 ? ", " : "") + ShownName(vNames[i]);
    }
    if (vNames.size() > kShownNames) {
        strShown += " and " + std::to_string(vNames.size() - kShownNames) + " more";
    }
    return strShown;
}

}  // namespace

CTlsConnection::CTlsConnection(const CTlsContext& context)
    : m_Context(context), m_pSession(nullptr), m_strReason(), m_bHelloHeld(false), m_bProgressed(false)
{
}

CTlsConnection::~CTlsConnection()
{
    // Also frees the BIO that Attach handed over, but leaves the descriptor open; a null session
    // is accepted.
    SSL_free(m_pSession);
}

bool CTlsConnection::Attach(int iFd)
{
    m_pSession = SSL_new(m_Context.Context());
    BIO* pBio = m_pSession != nullptr ? m_Context.SocketBio().NewBio(iFd) : nullptr;
    if (pBio == nullptr) {
        m_strReason = "out of memory";
        ERR_clear_error();
        return false;
    }
    SSL_set_bio(m_pSession, pBio, pBio);
    SSL_set_accept_state(m_pSession);
    // A write the socket did not take is offered again from another buffer holding the same bytes.
    SSL_set_mode(m_pSession, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    SSL_set_app_data(m_pSession, this);
    if (m_Context.ChecksSender()) {
        SSL_set_verify(m_pSession, SSL_get_verify_mode(m_pSession), VerifySender);
    }
    return true;
}

// Called by OpenSSL once the sender's hello is read whole, before anything is done with it (a
// second time after a hello retry). The first call pauses the handshake: Handshake answers
// eTlsHello, and the next step calls it again.
int CTlsConnection::HoldHello(SSL* pSession, int*, void*)
{
    CTlsConnection* pConnection = static_cast<CTlsConnection*>(SSL_get_app_data(pSession));
    if (pConnection->m_bHelloHeld) {
        return SSL_CLIENT_HELLO_SUCCESS;
    }
    pConnection->m_bHelloHeld = true;
    return SSL_CLIENT_HELLO_RETRY;
}

// Called by OpenSSL for each certificate of the sender's chain, the sender's own last (depth 0).
// Judging the name here, inside the handshake, makes a refused sender's handshake fail with an
// alert before anything the sender sent after its certificate is read (see Read).
int CTlsConnection::VerifySender(int iPreverified, X509_STORE_CTX* pStore)
{
    if (iPreverified == 0 || X509_STORE_CTX_get_error_depth(pStore) != 0) {
        return iPreverified;
    }
    SSL* pSession =
        static_cast<SSL*>(X509_STORE_CTX_get_ex_data(pStore, SSL_get_ex_data_X509_STORE_CTX_idx()));
    CTlsConnection* pConnection = static_cast<CTlsConnection*>(SSL_get_app_data(pSession));
    if (pConnection->IsSenderAllowed(X509_STORE_CTX_get_current_cert(pStore))) {
        return 1;
    }
    X509_STORE_CTX_set_error(pStore, X509_V_ERR_APPLICATION_VERIFICATION);
    return 0;
}

E_TLS_STEP CTlsConnection::Handshake()
{
    ERR_clear_error();
    const OSSL_HANDSHAKE_STATE eBefore = SSL_get_state(m_pSession);
    const int iResult = SSL_do_handshake(m_pSession);
    m_bProgressed = SSL_get_state(m_pSession) != eBefore;
    if (iResult != 1) {
        return Failed(iResult, "during the handshake");
    }
    return eTlsDone;
}

E_TLS_STEP CTlsConnection::Read(char* pBuffer, std::size_t* puiLen)
{
    const int iRoom = *puiLen > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(*puiLen);
    *puiLen = 0;
    ERR_clear_error();
    const int iResult = SSL_read(m_pSession, pBuffer, iRoom);
    const E_TLS_STEP eStep = iResult > 0 ? eTlsDone : Failed(iResult, "while reading");
    if (eStep == eTlsEnded) {
        return eStep;
    }
    AnswerKeyUpdate();
    *puiLen = iResult > 0 ? static_cast<std::size_t>(iResult) : 0;
    return eStep;
}

E_TLS_STEP CTlsConnection::Write(const char* pData, std::size_t* puiLen)
{
    std::size_t uiWritten = 0;
    ERR_clear_error();
    const int iResult = SSL_write_ex(m_pSession, pData, *puiLen, &uiWritten);
    *puiLen = 0;
    // Partial writes are not enabled, so success means the whole buffer was taken.
    if (iResult != 1) {
        return Failed(iResult, "while writing");
    }
    *puiLen = uiWritten;
    return eTlsDone;
}

// A TLS 1.3 sender asks for the plug-in's key update to learn that its certificate passed (it is
// read only after that). OpenSSL would answer only with the next write, which a sender that is
// never written to would not see, so the answer is started here; a socket that does not take it
// at once takes it at the next read.
void CTlsConnection::AnswerKeyUpdate()
{
    if (SSL_get_key_update_type(m_pSession) != SSL_KEY_UPDATE_NONE &&
        SSL_key_update(m_pSession, SSL_KEY_UPDATE_NOT_REQUESTED) == 1) {
        SSL_do_handshake(m_pSession);
    }
    ERR_clear_error();
}

bool CTlsConnection::HasPending() const
{
    return SSL_pending(m_pSession) > 0;
}

void CTlsConnection::Shutdown()
{
    // SSL_shutdown is an error while the handshake is unfinished, so such a session sends no
    // close_notify.
    if (m_pSession != nullptr && SSL_is_init_finished(m_pSession)) {
        ERR_clear_error();
        SSL_shutdown(m_pSession);
        ERR_clear_error();
    }
}

E_TLS_STEP CTlsConnection::Failed(int iResult, const char* sDuring)
{
    switch (SSL_get_error(m_pSession, iResult)) {
    case SSL_ERROR_WANT_READ:
        return eTlsWantRead;
    case SSL_ERROR_WANT_WRITE:
        return eTlsWantWrite;
    case SSL_ERROR_WANT_CLIENT_HELLO_CB:
        return eTlsHello;
    case SSL_ERROR_ZERO_RETURN:
        m_strReason = "the sender closed the TLS session";
        break;
    case SSL_ERROR_SYSCALL:
        m_strReason = std::string("the connection ended ") + sDuring;
        break;
    default:
        // A name refused by VerifySender has its reason already.
        if (!m_strReason.empty()) {
            break;
        }
        // The sender's alert: it refused this host, not the other way round.
        m_iSenderAlert = PeekSenderAlert();
        if (m_iSenderAlert != 0) {
            m_strReason = SenderAlertText(m_iSenderAlert);
            break;
        }
        m_strReason = TakeTlsErrorText("TLS protocol error");
        if (SSL_get_verify_result(m_pSession) != X509_V_OK) {
            m_strReason += std::string(" (") + X509_verify_cert_error_string(SSL_get_verify_result(m_pSession)) + ")";
        }
        break;
    }
    ERR_clear_error();
    return eTlsEnded;
}

bool CTlsConnection::IsSenderAllowed(X509* pCertificate)
{
    const std::vector<std::string> vNames = CertificateNames(pCertificate);
    if (m_Context.SenderNames().Allows(vNames)) {
        return true;
    }
    m_strReason = "certificate name not in Allowed Sender Names (" + ShownNames(vNames) + ")";
    return false;
}

std::vector<std::string> CTlsConnection::SenderCertificateNames() const
{
    return CertificateNames(m_pSession != nullptr ? SSL_get0_peer_certificate(m_pSession) : nullptr);
}

bool CTlsConnection::HasSenderCertificate() const
{
    return m_pSession != nullptr && SSL_get0_peer_certificate(m_pSession) != nullptr;
}

std::string CTlsConnection::ShownSenderNames() const
{
    return ShownNames(SenderCertificateNames());
}

std::vector<std::string> CTlsConnection::CertificateNames(X509* pCertificate)
{
    std::vector<std::string> vNames;
    if (pCertificate == nullptr) {
        return vNames;
    }
    GENERAL_NAMES* pAltNames =
        static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(pCertificate, NID_subject_alt_name, nullptr, nullptr));
    // Without the extension pAltNames is null and its count is -1, so the loop is skipped.
    for (int i = 0; i < sk_GENERAL_NAME_num(pAltNames); ++i) {
        const GENERAL_NAME* pName = sk_GENERAL_NAME_value(pAltNames, i);
        if (pName->type == GEN_DNS) {
            AppendName(vNames, pName->d.dNSName);
        }
    }
    GENERAL_NAMES_free(pAltNames);
    if (!vNames.empty()) {
        return vNames;
    }
    const X509_NAME* pSubject = X509_get_subject_name(pCertificate);
    // The search begins after the index given, so -1 starts at entry 0; with common names at
    // entries 2 and 4, i becomes 2, then 4, then negative.
    for (int i = X509_NAME_get_index_by_NID(pSubject, NID_commonName, -1); i >= 0;
         i = X509_NAME_get_index_by_NID(pSubject, NID_commonName, i)) {
        AppendName(vNames, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(pSubject, i)));
    }
    return vNames;
}
