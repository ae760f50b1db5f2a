#include "aclpeer/PeerTls.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// How long a TLS 1.3 sender waits, after its handshake, for the plug-in's verdict: the plug-in's
// own limit for a handshake.
const std::chrono::seconds kAcceptanceWait(10);

std::string ErrorText()
{
    char sBuffer[256];
    ERR_error_string_n(ERR_get_error(), sBuffer, sizeof sBuffer);
    ERR_clear_error();
    return sBuffer;
}

bool IsAddress(const std::string& strHost)
{
    in_addr addr4{};
    in6_addr addr6{};
    return inet_pton(AF_INET, strHost.c_str(), &addr4) == 1 || inet_pton(AF_INET6, strHost.c_str(), &addr6) == 1;
}

// "1.2" or "1.3", as the option's check lets through.
int ProtocolVersion(const std::string& strVersion)
{
    return strVersion == "1.2" ? TLS1_2_VERSION : TLS1_3_VERSION;
}

// What the plug-in's alert means for this sender, as the plug-in sends them: a sender name it does
// not allow fails the handshake (as does, under TLS 1.2, a missing sender certificate); the rest
// are what OpenSSL says of a chain it refuses. Empty for any other failure.
std::string AlertMeaning(int iReason, bool bHasCert)
{
    const char* const sNoCertificate = "the host requires a sender certificate (--cert and --key)";
    switch (iReason) {
    case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
        return bHasCert ? "the host refused this sender's name (the names of --cert are not among its Allowed "
                          "Sender Names)"
                        : sNoCertificate;
    case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED:
        return sNoCertificate;
    case SSL_R_TLSV1_ALERT_UNKNOWN_CA:
        return "the host does not know the CA that issued --cert (it is not in its Sender CA File)";
    case SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED:
        return "--cert has expired or is not valid yet by the host's clock, or the host's revocation list is "
               "out of date";
    case SSL_R_SSLV3_ALERT_CERTIFICATE_REVOKED:
        return "--cert is revoked (the host's Sender CA File holds a revocation list that names it)";
    case SSL_R_SSLV3_ALERT_BAD_CERTIFICATE:
    case SSL_R_SSLV3_ALERT_UNSUPPORTED_CERTIFICATE:
        return "the host refused --cert";
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
        return "the host does not take the TLS version offered (--tls-version)";
    default:
        return std::string();
    }
}

// OpenSSL's reason, with what it means for the sender first when it is the plug-in's alert.
std::string FailureText(bool bHasCert)
{
    const std::string strMeaning = AlertMeaning(ERR_GET_REASON(ERR_peek_error()), bHasCert);
    const std::string strText = ErrorText();
    return strMeaning.empty() ? strText : strMeaning + " (" + strText + ")";
}

// Makes fd non-blocking for as long as it lives.
class CNonBlocking {
public:
    explicit CNonBlocking(int fd) : m_fd(fd), m_iFlags(fcntl(fd, F_GETFL))
    {
        fcntl(fd, F_SETFL, m_iFlags | O_NONBLOCK);
    }
    ~CNonBlocking() { fcntl(m_fd, F_SETFL, m_iFlags); }
    CNonBlocking(const CNonBlocking&) = delete;
    CNonBlocking& operator=(const CNonBlocking&) = delete;

private:
    int m_fd;
    int m_iFlags;
};

}  // namespace

CPeerTls::CPeerTls(const T_PEER_TLS_OPTIONS& options, const std::string& strHost)
    : m_pContext(SSL_CTX_new(TLS_client_method())),
      m_strVerifyName(options.strServerName.empty() ? strHost : options.strServerName),
      m_bHasCert(!options.strCert.empty())
{
    if (m_pContext == nullptr) {
        throw std::runtime_error("cannot create a TLS context: " + ErrorText());
    }
    SSL_CTX_set_min_proto_version(m_pContext, TLS1_2_VERSION);
    if (!options.strVersion.empty()) {
        const int iVersion = ProtocolVersion(options.strVersion);
        SSL_CTX_set_min_proto_version(m_pContext, iVersion);
        SSL_CTX_set_max_proto_version(m_pContext, iVersion);
    }
    SSL_CTX_set_verify(m_pContext, SSL_VERIFY_PEER, nullptr);
    const bool bLoaded = options.strCA.empty()
                             ? SSL_CTX_set_default_verify_paths(m_pContext) == 1
                             : SSL_CTX_load_verify_locations(m_pContext, options.strCA.c_str(), nullptr) == 1;
    if (!bLoaded) {
        SSL_CTX_free(m_pContext);
        throw std::runtime_error("--ca " + options.strCA + ": " + ErrorText());
    }
    if (options.strCert.empty() != options.strKey.empty()) {
        SSL_CTX_free(m_pContext);
        throw std::runtime_error("--cert and --key go together");
    }
    if (!options.strCert.empty() &&
        (SSL_CTX_use_certificate_chain_file(m_pContext, options.strCert.c_str()) != 1 ||
         SSL_CTX_use_PrivateKey_file(m_pContext, options.strKey.c_str(), SSL_FILETYPE_PEM) != 1 ||
         SSL_CTX_check_private_key(m_pContext) != 1)) {
        SSL_CTX_free(m_pContext);
        throw std::runtime_error("--cert " + options.strCert + " / --key " + options.strKey + ": " + ErrorText());
    }
}

CPeerTls::~CPeerTls()
{
    End();
    SSL_CTX_free(m_pContext);
}

E_TLS_BEGIN CPeerTls::Begin(int fd)
{
    End();
    m_pSession = SSL_new(m_pContext);
    if (m_pSession == nullptr || SSL_set_fd(m_pSession, fd) != 1) {
        std::fprintf(stderr, "aclpeer: TLS: %s\n", ErrorText().c_str());
        return E_TLS_BEGIN::Refused;
    }
    X509_VERIFY_PARAM* pParam = SSL_get0_param(m_pSession);
    if (IsAddress(m_strVerifyName)) {
        X509_VERIFY_PARAM_set1_ip_asc(pParam, m_strVerifyName.c_str());
    } else {
        SSL_set_tlsext_host_name(m_pSession, m_strVerifyName.c_str());
        SSL_set1_host(m_pSession, m_strVerifyName.c_str());
    }
    errno = 0;
    const int iResult = SSL_connect(m_pSession);
    if (iResult != 1 && IsDropped(iResult)) {
        End();
        return E_TLS_BEGIN::Dropped;
    }
    if (iResult != 1) {
        const long lVerify = SSL_get_verify_result(m_pSession);
        std::fprintf(stderr, "aclpeer: TLS handshake failed: %s%s%s\n", FailureText(m_bHasCert).c_str(),
                     lVerify != X509_V_OK ? "; " : "", lVerify != X509_V_OK ? X509_verify_cert_error_string(lVerify) : "");
        End();
        return E_TLS_BEGIN::Refused;
    }
    const E_TLS_BEGIN eBegin = AwaitAcceptance(fd);
    if (eBegin != E_TLS_BEGIN::Accepted) {
        End();
    }
    return eBegin;
}

// A plug-in that refuses says why in an alert; one that is busy or restarting, or a network
// fault, ends the connection without one, and that is worth another attempt.
bool CPeerTls::IsDropped(int iResult)
{
    const int iError = SSL_get_error(m_pSession, iResult);
    const bool bEndOfFile =
        iError == SSL_ERROR_SSL && ERR_GET_REASON(ERR_peek_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING;
    if (iError != SSL_ERROR_SYSCALL && iError != SSL_ERROR_ZERO_RETURN && !bEndOfFile) {
        return false;
    }
    m_strDropReason = ERR_peek_error() != 0 ? ErrorText() : errno != 0 ? std::strerror(errno) : "closed by the host";
    ERR_clear_error();
    return true;
}

// Under TLS 1.2 the plug-in's Finished, which SSL_connect has waited for, comes after it has
// judged this sender. Under TLS 1.3 the sender's handshake ends first, and the plug-in writes
// nothing unasked (a sender that only writes must have nothing unread at its close), so the
// sender asks: a key update that requests the plug-in's own. The plug-in reads it only after it
// has judged the certificate sent before it, so its answer confirms the sender, and an alert
// before it refuses.
E_TLS_BEGIN CPeerTls::AwaitAcceptance(int fd)
{
    if (SSL_version(m_pSession) != TLS1_3_VERSION) {
        return E_TLS_BEGIN::Accepted;
    }
    bool bAnswered = false;
    SSL_set_msg_callback(m_pSession, NoteKeyUpdate);
    SSL_set_msg_callback_arg(m_pSession, &bAnswered);
    // A plug-in that has refused the sender may have closed already: its alert is read all the same.
    // Where the alert is already here it is read first, as a write to a closed connection is
    // answered with a reset that would discard it unread.
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, 0) == 0) {
        SSL_key_update(m_pSession, SSL_KEY_UPDATE_REQUESTED);
        SSL_do_handshake(m_pSession);
    }
    ERR_clear_error();
    const E_TLS_BEGIN eBegin = AwaitAnswer(fd, bAnswered);
    SSL_set_msg_callback(m_pSession, nullptr);
    return eBegin;
}

void CPeerTls::NoteKeyUpdate(int iWrite, int, int iContentType, const void* pBuffer, size_t uiLen, SSL*, void* pArg)
{
    if (iWrite == 0 && iContentType == SSL3_RT_HANDSHAKE && uiLen > 0 &&
        static_cast<const unsigned char*>(pBuffer)[0] == SSL3_MT_KEY_UPDATE) {
        *static_cast<bool*>(pArg) = true;
    }
}

E_TLS_BEGIN CPeerTls::AwaitAnswer(int fd, const bool& bAnswered)
{
    CNonBlocking nonBlocking(fd);
    const auto tEnd = std::chrono::steady_clock::now() + kAcceptanceWait;
    for (;;) {
        char cByte = 0;
        errno = 0;
        const int iRead = SSL_read(m_pSession, &cByte, 1);
        if (bAnswered) {
            return E_TLS_BEGIN::Accepted;
        }
        if (iRead > 0) {
            std::fprintf(stderr, "aclpeer: unexpected data from the plug-in after the TLS handshake\n");
            return E_TLS_BEGIN::Refused;
        }
        if (SSL_get_error(m_pSession, iRead) != SSL_ERROR_WANT_READ && IsDropped(iRead)) {
            return E_TLS_BEGIN::Dropped;
        }
        if (SSL_get_error(m_pSession, iRead) != SSL_ERROR_WANT_READ) {
            std::fprintf(stderr, "aclpeer: the plug-in refused this sender: %s\n", FailureText(m_bHasCert).c_str());
            return E_TLS_BEGIN::Refused;
        }
        const auto tLeft =
            std::chrono::duration_cast<std::chrono::milliseconds>(tEnd - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        if (tLeft.count() <= 0 || poll(&entry, 1, static_cast<int>(tLeft.count())) == 0) {
            std::fprintf(stderr,
                         "aclpeer: the plug-in did not confirm this sender within %lld s of the TLS handshake\n",
                         static_cast<long long>(kAcceptanceWait.count()));
            return E_TLS_BEGIN::Refused;
        }
    }
}

bool CPeerTls::SendAll(const std::string& strData)
{
    std::size_t uiSent = 0;
    while (uiSent < strData.size()) {
        std::size_t uiWritten = 0;
        if (SSL_write_ex(m_pSession, strData.data() + uiSent, strData.size() - uiSent, &uiWritten) != 1) {
            ERR_clear_error();
            return false;
        }
        uiSent += uiWritten;
    }
    return true;
}

int CPeerTls::Read(char* pBuffer, int iSize)
{
    const int iRead = SSL_read(m_pSession, pBuffer, iSize);
    if (iRead <= 0) {
        ERR_clear_error();
        return 0;
    }
    return iRead;
}

bool CPeerTls::IsCertificateAsked() const
{
    return m_pSession != nullptr && sk_X509_NAME_num(SSL_get_client_CA_list(m_pSession)) > 0;
}

bool CPeerTls::HasPending() const
{
    return SSL_pending(m_pSession) > 0;
}

void CPeerTls::End()
{
    if (m_pSession == nullptr) {
        return;
    }
    SSL_shutdown(m_pSession);
    SSL_free(m_pSession);
    m_pSession = nullptr;
    ERR_clear_error();
}
