#include "tls/TlsTestFiles.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

// `openssl ca` is the one command that sets a validity period in the past.
const char* const kCaConfig =
    "[ca]\n"
    "default_ca = test_ca\n"
    "[test_ca]\n"
    "database = index.txt\n"
    "new_certs_dir = .\n"
    "serial = serial\n"
    "default_md = sha256\n"
    "policy = any_name\n"
    "copy_extensions = copy\n"
    "unique_subject = no\n"
    "[any_name]\n"
    "commonName = supplied\n";

// A file that cannot be opened puts the stream in a failed state, which the write does not clear,
// so the answer is false.
bool WriteFile(const std::string& strPath, const std::string& strText)
{
    std::ofstream file(strPath);
    file << strText;
    return static_cast<bool>(file);
}

}  // namespace

// system() gives a wait status, not an exit code: on Linux a command that ends with 1 gives 256,
// from which WEXITSTATUS takes the 1. A shell ended by a signal has no exit code and counts as -1.
int RunShell(const std::string& strCommand)
{
    const int iStatus = std::system(strCommand.c_str());
    return iStatus != -1 && WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
}

const CTlsTestFiles& CTlsTestFiles::Instance()
{
    static CTlsTestFiles files;
    return files;
}

CTlsTestFiles::CTlsTestFiles() : m_strDir(), m_bReady(false)
{
    // mkdtemp() writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char sTemplate[] = "/tmp/acl-tls-XXXXXX";
    if (mkdtemp(sTemplate) != nullptr) {
        m_strDir = sTemplate;
        m_bReady = Make();
    }
}

CTlsTestFiles::~CTlsTestFiles()
{
    // The name is empty only if mkdtemp() failed. A folder that Make() filled only in part is
    // removed as well.
    if (!m_strDir.empty()) {
        RunShell("rm -rf '" + m_strDir + "'");
    }
}

bool CTlsTestFiles::Make()
{
    if (!WriteFile(Path("ca.cnf"), kCaConfig) || !WriteFile(Path("index.txt"), "") ||
        !WriteFile(Path("serial"), "1000\n") || !WriteFile(Path("garbage.pem"), "no certificate here\n")) {
        return false;
    }
    const char* const sEcKey = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
    const char* const sRsaKey = "-newkey rsa:2048 -nodes";
    const std::string strSelfSigned = std::string("openssl req -x509 ") + sEcKey + " -days 2 -keyout ";
    std::string strManyNames;
    for (int i = 0; i < kManyNames; ++i) {
        strManyNames += (i > 0 ? ",DNS:n" : "DNS:n") + std::to_string(i) + ".intruder.other.example";
    }
    // NAME, subject, subject alternative name (or none), issuer, validity, key.
    struct T_SENDER {
        const char* sName;
        const char* sSubject;
        const char* sAltName;
        const char* sIssuer;
        const char* sValidity;
        const char* sKey;
    };
    const T_SENDER vCertificates[] = {
        {"plugin", "/CN=localhost", "DNS:localhost,IP:127.0.0.1", "ca", "-days 2", sEcKey},
        {"sender", "/CN=onguard.site.example", "DNS:onguard.site.example", "ca", "-days 2", sEcKey},
        {"expired", "/CN=onguard.site.example", "DNS:onguard.site.example", "ca",
         "-startdate 20200101000000Z -enddate 20200102000000Z", sEcKey},
        {"stranger", "/CN=onguard.site.example", "DNS:onguard.site.example", "other-ca", "-days 2", sEcKey},
        {"wrongname", "/CN=onguard.site.example", "DNS:intruder.other.example", "ca", "-days 2", sEcKey},
        {"cnonly", "/CN=cn-only.site.example", nullptr, "ca", "-days 2", sEcKey},
        {"revoked", "/CN=onguard.site.example", "DNS:onguard.site.example", "ca", "-days 2", sEcKey},
        {"sub-sender", "/CN=onguard.site.example", "DNS:onguard.site.example", "sub-ca", "-days 2", sEcKey},
        {"sub-revoked", "/CN=onguard.site.example", "DNS:onguard.site.example", "sub-ca", "-days 2", sEcKey},
        {"manynames", "/CN=onguard.site.example", strManyNames.c_str(), "ca", "-days 2", sEcKey},
        {"rsa-plugin", "/CN=localhost", "DNS:localhost,IP:127.0.0.1", "ca", "-days 2", sRsaKey},
    };
    std::vector<std::string> vCommands = {
        strSelfSigned + "ca.key -out ca.pem -subj /CN=Test-CA",
        strSelfSigned + "other-ca.key -out other-ca.pem -subj /CN=Other-CA",
        std::string("openssl req -new ") + sEcKey +
            " -keyout sub-ca.key -out sub-ca.csr -subj /CN=Sub-CA -addext basicConstraints=critical,CA:TRUE"
            " -addext keyUsage=critical,keyCertSign,cRLSign",
        "openssl ca -batch -notext -config ca.cnf -cert ca.pem -keyfile ca.key -in sub-ca.csr -out sub-ca.pem "
        "-days 2",
    };
    for (const T_SENDER& cert : vCertificates) {
        const std::string strName = cert.sName;
        const std::string strAltName =
            cert.sAltName != nullptr ? std::string(" -addext subjectAltName=") + cert.sAltName : "";
        vCommands.push_back(std::string("openssl req -new ") + cert.sKey + " -keyout " + strName + ".key -out " +
                            strName + ".csr -subj " + cert.sSubject + strAltName);
        vCommands.push_back("openssl ca -batch -notext -config ca.cnf -cert " + std::string(cert.sIssuer) +
                            ".pem -keyfile " + cert.sIssuer + ".key -in " + strName + ".csr -out " + strName +
                            ".pem " + cert.sValidity);
    }
    // One database for every CA: a list names serial numbers of its own issuer only.
    for (const char* sCA : {"ca", "other-ca", "sub-ca"}) {
        const std::string strCA = sCA;
        const std::string strCommand =
            "openssl ca -batch -config ca.cnf -cert " + strCA + ".pem -keyfile " + strCA + ".key ";
        if (strCA == "ca") {
            vCommands.push_back(strCommand + "-revoke revoked.pem");
        }
        if (strCA == "sub-ca") {
            vCommands.push_back(strCommand + "-revoke sub-revoked.pem");
        }
        vCommands.push_back(strCommand + "-gencrl -crldays 2 -out " + strCA + ".crl");
    }
    // In braces: the log's redirection of every command comes after this one's.
    vCommands.push_back("{ cat ca.pem ca.crl other-ca.pem other-ca.crl >ca-crl.pem; }");
    vCommands.push_back("{ cat ca.pem ca.crl other-ca.pem >ca-partial-crl.pem; }");
    vCommands.push_back("{ cat ca.pem ca.crl sub-ca.pem sub-ca.crl >chain-crl.pem; }");
    vCommands.push_back("{ cat ca.pem ca.crl sub-ca.pem >chain-partial-crl.pem; }");
    vCommands.push_back("{ cat ca.pem sub-ca.pem >chain-nocrl.pem; }");
    vCommands.push_back("openssl pkey -in plugin.key -aes256 -passout pass:secret -out locked.key");
    for (const std::string& strCommand : vCommands) {
        if (RunShell("cd '" + m_strDir + "' && " + strCommand + " >>make.log 2>&1") != 0) {
            return false;
        }
    }
    return true;
}
