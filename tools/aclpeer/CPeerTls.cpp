/*
 * Runs the client side of TLS over a socket that the caller has connected and still owns. The
 * constructor builds one context with the trust and key settings, and Begin makes a session from
 * it for each connection, so certificates are loaded once. Begin has to succeed before data is
 * sent or read, and End drops the session but leaves the descriptor open for the caller to close.
 */
#include "aclpeer/CPeerTls.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cstdio>
#include <stdexcept>

namespace {

std::string ErrorText()
{
    char sBuffer[256];
    // Takes the oldest queued error, usually the root cause, and clears the rest so they cannot
    // show up in a later message.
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

}  // namespace

CPeerTls::CPeerTls(const T_PEER_TLS_OPTIONS& options, const std::string& strHost)
    : m_pContext(SSL_CTX_new(TLS_client_method())),
      m_strVerifyName(options.strServerName.empty() ? strHost : options.strServerName)
{
    if (m_pContext == nullptr) {
        throw std::runtime_error("cannot create a TLS context: " + ErrorText());
    }
    SSL_CTX_set_min_proto_version(m_pContext, TLS1_2_VERSION);
    SSL_CTX_set_verify(m_pContext, SSL_VERIFY_PEER, nullptr);
    const bool bLoaded = options.strCA.empty()
                             ? SSL_CTX_set_default_verify_paths(m_pContext) == 1
                             : SSL_CTX_load_verify_locations(m_pContext, options.strCA.c_str(), nullptr) == 1;
    if (!bLoaded) {
        // The destructor does not run when a constructor throws, so each failing branch frees the
        // context itself.
        SSL_CTX_free(m_pContext);
        throw std::runtime_error("--ca " + options.strCA + ": " + ErrorText());
    }
    // True when just one of the two is given; both empty means no client certificate.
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

bool CPeerTls::Begin(int fd)
{
    End();
    m_pSession = SSL_new(m_pContext);
    if (m_pSession == nullptr || SSL_set_fd(m_pSession, fd) != 1) {
        std::fprintf(stderr, "aclpeer: TLS: %s\n", ErrorText().c_str());
        return false;
    }
    X509_VERIFY_PARAM* pParam = SSL_get0_param(m_pSession);
    // Certificates list addresses apart from DNS names, and SNI carries only DNS names, so an
    // address takes its own path. Either way the name must be set before SSL_connect, which does
    // the checking.
    if (IsAddress(m_strVerifyName)) {
        X509_VERIFY_PARAM_set1_ip_asc(pParam, m_strVerifyName.c_str());
    } else {
        SSL_set_tlsext_host_name(m_pSession, m_strVerifyName.c_str());
        SSL_set1_host(m_pSession, m_strVerifyName.c_str());
    }
    if (SSL_connect(m_pSession) != 1) {
        // The verify result lives in the session and the error text in the queue; End discards
        // both, so they are read first.
        const long lVerify = SSL_get_verify_result(m_pSession);
        std::fprintf(stderr, "aclpeer: TLS handshake failed: %s%s%s\n", ErrorText().c_str(),
                     lVerify != X509_V_OK ? "; " : "", lVerify != X509_V_OK ? X509_verify_cert_error_string(lVerify) : "");
        End();
        return false;
    }
    return true;
}

bool CPeerTls::SendAll(const std::string& strData)
{
    std::size_t uiSent = 0;
    // An empty string never reaches SSL_write_ex and counts as sent.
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
    // A close by the peer and an error both come back as 0.
    if (iRead <= 0) {
        ERR_clear_error();
        return 0;
    }
    return iRead;
}

bool CPeerTls::HasPending() const
{
    // Counts bytes already decrypted inside the session, which a poll on the socket would not
    // show.
    return SSL_pending(m_pSession) > 0;
}

void CPeerTls::End()
{
    if (m_pSession == nullptr) {
        return;
    }
    // Called once, this sends close_notify without waiting for the peer's answer.
    SSL_shutdown(m_pSession);
    SSL_free(m_pSession);
    m_pSession = nullptr;
    ERR_clear_error();
}
