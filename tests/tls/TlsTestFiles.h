// Internal: the throw-away PKI of the TLS tests, made with the openssl command at run time in a
// scratch folder that goes with the process: a CA, the plug-in's certificate, and sender
// certificates good, expired, revoked, from another CA, with a name the tests do not allow, and
// with a common name only.
#ifndef TESTS_TLS_TLS_TEST_FILES_H
#define TESTS_TLS_TLS_TEST_FILES_H

#include <string>

// Runs strCommand with /bin/sh; its exit status (-1 when it could not run).
int RunShell(const std::string& strCommand);

class CTlsTestFiles {
public:
    // Made on first use, once per process; a failure to make them fails the calling test.
    static const CTlsTestFiles& Instance();

    // A file in the scratch folder (which need not exist).
    std::string Path(const std::string& strName) const { return m_strDir + "/" + strName; }
    const std::string& Dir() const { return m_strDir; }
    bool IsReady() const { return m_bReady; }

    // Every sender's certificate NAME.pem and key NAME.key, issued by ca.pem unless said:
    // "sender" (DNS:onguard.site.example), "expired" (same name, valid in 2020 only),
    // "stranger" (same name, issued by other-ca.pem), "wrongname" (DNS:intruder.other.example),
    // "cnonly" (CN=cn-only.site.example, no subject alternative name), "revoked" (same name as
    // "sender", revoked by ca.crl), "manynames" (kManyNames DNS names n0.intruder.other.example,
    // n1..., about 64 KiB of them). The plug-in's is "plugin" (DNS:localhost, IP:127.0.0.1),
    // "rsa-plugin" the same with an RSA key.
    // "sub-ca" is an intermediate CA issued by ca.pem; "sub-sender" and "sub-revoked" (revoked by
    // sub-ca.crl) carry the sender's name and are issued by it.
    // Every CA has its revocation list NAME.crl. "ca-crl.pem" holds ca.pem and other-ca.pem, each
    // with its list; "ca-partial-crl.pem" the same without other-ca's list; "chain-crl.pem" holds
    // ca.pem and sub-ca.pem, each with its list, "chain-partial-crl.pem" without sub-ca's,
    // "chain-nocrl.pem" without either.
    // "locked.key" is the plug-in's key under a passphrase; "garbage.pem" holds no PEM block.
    static constexpr const char* kSenderName = "onguard.site.example";
    static constexpr int kManyNames = 2200;

private:
    CTlsTestFiles();
    ~CTlsTestFiles();
    bool Make();

    std::string m_strDir;
    bool m_bReady;
};

#endif
