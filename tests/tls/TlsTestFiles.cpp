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

bool WriteFile(const std::string& strPath, const std::string& strText)
{
    std::ofstream file(strPath);
    file << strText;
    return static_cast<bool>(file);
}

}  // namespace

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
    char sTemplate[] = "/tmp/acl-tls-XXXXXX";
    if (mkdtemp(sTemplate) != nullptr) {
        m_strDir = sTemplate;
        m_bReady = Make();
    }
}

CTlsTestFiles::~CTlsTestFiles()
{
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
    const std::string strKey = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
    const std::string strSelfSigned = "openssl req -x509 " + strKey + " -days 2 -keyout ";
    // NAME, subject, subject alternative name (or none), issuer, validity.
    struct T_SENDER {
        const char* sName;
        const char* sSubject;
        const char* sAltName;
        const char* sIssuer;
        const char* sValidity;
    };
    const T_SENDER vCertificates[] = {
        {"plugin", "/CN=localhost", "DNS:localhost,IP:127.0.0.1", "ca", "-days 2"},
        {"sender", "/CN=onguard.site.example", "DNS:onguard.site.example", "ca", "-days 2"},
        {"expired", "/CN=onguard.site.example", "DNS:onguard.site.example", "ca",
         "-startdate 20200101000000Z -enddate 20200102000000Z"},
        {"stranger", "/CN=onguard.site.example", "DNS:onguard.site.example", "other-ca", "-days 2"},
        {"wrongname", "/CN=onguard.site.example", "DNS:intruder.other.example", "ca", "-days 2"},
        {"cnonly", "/CN=cn-only.site.example", nullptr, "ca", "-days 2"},
    };
    std::vector<std::string> vCommands = {
        strSelfSigned + "ca.key -out ca.pem -subj /CN=Test-CA",
        strSelfSigned + "other-ca.key -out other-ca.pem -subj /CN=Other-CA",
    };
    for (const T_SENDER& cert : vCertificates) {
        const std::string strName = cert.sName;
        const std::string strAltName = cert.sAltName != nullptr ? std::string(" -addext subjectAltName=") + cert.sAltName : "";
        vCommands.push_back("openssl req -new " + strKey + " -keyout " + strName + ".key -out " + strName +
                            ".csr -subj " + cert.sSubject + strAltName);
        vCommands.push_back("openssl ca -batch -notext -config ca.cnf -cert " + std::string(cert.sIssuer) +
                            ".pem -keyfile " + cert.sIssuer + ".key -in " + strName + ".csr -out " + strName +
                            ".pem " + cert.sValidity);
    }
    vCommands.push_back("openssl pkey -in plugin.key -aes256 -passout pass:secret -out locked.key");
    for (const std::string& strCommand : vCommands) {
        if (RunShell("cd '" + m_strDir + "' && " + strCommand + " >>make.log 2>&1") != 0) {
            return false;
        }
    }
    return true;
}
