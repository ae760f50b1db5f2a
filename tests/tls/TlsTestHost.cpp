/*
 * Applies TLS settings to a plug-in host and runs four TLS clients against it through the shell. A
 * client call first writes its lines to a scratch file of its own, then builds a command from the
 * paths that CTlsTestFiles gives, adding a certificate and key only when a sender is named. The
 * commands share one time limit, so a stuck client cannot hold up a suite. Their output is
 * discarded except in RunAclpeerSaying, which leaves the exit status as the result.
 */
#include "tls/TlsTestHost.h"

#include <atomic>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "MetadataModelBase/PluginText.h"
#include "tls/TlsTestFiles.h"

namespace {

// Generous: a client that the plug-in leaves waiting is cut well after every time-out it has.
const char* const kClientTimeout = "timeout -k 5 60 ";

// An empty name stays empty instead of turning into the path of the scratch folder, so a setting
// without a file reaches the model as "".
std::string FileArgument(const std::string& strName)
{
    return strName.empty() ? std::string() : CTlsTestFiles::Instance().Path(strName);
}

// A fresh file holding strLines, so clients in parallel processes never share one.
std::string WriteLines(const std::string& strLines)
{
    // The process id keeps parallel processes apart and the counter keeps calls within one process
    // apart: lines-4711-0.txt is followed by lines-4711-1.txt.
    static std::atomic<unsigned> s_uiNext(0);
    const std::string strPath = CTlsTestFiles::Instance().Path("lines-" + std::to_string(getpid()) + "-" +
                                                               std::to_string(s_uiNext++) + ".txt");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a client is given its path.
    std::ofstream(strPath) << strLines;
    return strPath;
}

// Next to this source, which every suite that uses these clients compiles from its place.
std::string WriteOnlySenderPath()
{
    // For "tests/tls/TlsTestHost.cpp" this gives "tests/tls/write_only_sender.py". Without a slash
    // rfind returns npos, npos + 1 wraps to 0, and the bare script name is left.
    const std::string strSource = __FILE__;
    return strSource.substr(0, strSource.rfind('/') + 1) + "write_only_sender.py";
}

std::string Address(uint16_t uiPort)
{
    return "127.0.0.1:" + std::to_string(uiPort);
}

// Leaves out the redirections, because its callers differ there: AclpeerCommand discards both
// streams, while RunAclpeerSaying sends standard error to a file.
std::string AclpeerArguments(uint16_t uiPort, const std::string& strLines, const std::string& strSender,
                             const std::string& strExtra)
{
    const CTlsTestFiles& files = CTlsTestFiles::Instance();
    std::string strCommand = std::string(kClientTimeout) + ACLPEER_PATH + " --port " + std::to_string(uiPort) +
                             " --rate 0 --file " + WriteLines(strLines) + " --tls --ca " + files.Path("ca.pem") +
                             " --server-name localhost";
    if (!strSender.empty()) {
        strCommand += " --cert " + files.Path(strSender + ".pem") + " --key " + files.Path(strSender + ".key");
    }
    return strCommand + " " + strExtra;
}

}  // namespace

void CTlsHostTest::SetUp()
{
    // A fatal failure in SetUp keeps the test body from running, so the tests need not check the
    // files or the host again.
    ASSERT_TRUE(CTlsTestFiles::Instance().IsReady());
    ASSERT_NE(m_host.Get(), nullptr);
    ASSERT_TRUE(m_host.AddChannel(kTlsChannel, 3, 5));
    m_host.KeepLines();
}

T_TLS_SETUP MutualSetup()
{
    return T_TLS_SETUP{"mutual", "plugin.pem", "plugin.key", "ca.pem", "*.site.example, cn-only.site.example"};
}

T_TLS_SETUP TlsSetup()
{
    return T_TLS_SETUP{"tls", "plugin.pem", "plugin.key", "", ""};
}

bool ApplyTlsSetup(CRecordingHost& host, const T_TLS_SETUP& setup)
{
    // Only the three file settings pass through FileArgument; the mode and the sender names are
    // plain text.
    const std::pair<const char*, std::string> vSettings[] = {
        {"UID_AC_LENEL_TLS_MODE", setup.strMode},
        {"UID_AC_LENEL_TLS_CERTIFICATE", FileArgument(setup.strCertificate)},
        {"UID_AC_LENEL_TLS_PRIVATE_KEY", FileArgument(setup.strPrivateKey)},
        {"UID_AC_LENEL_TLS_CA", FileArgument(setup.strCA)},
        {"UID_AC_LENEL_TLS_SENDER_NAMES", setup.strSenderNames},
    };
    // The array size, the loop bound and the count passed on must all equal the number of entries
    // in vSettings.
    TPluginUIConfig vRecords[5];
    for (int i = 0; i < 5; ++i) {
        CopyText(vRecords[i].sPluginID, vSettings[i].first);
        CopyText(vRecords[i].sValue, vSettings[i].second);
    }
    return host->SetSourceConfigList(vRecords, 5);
}

int RunSClient(uint16_t uiPort, const std::string& strLines, const std::string& strSender, const std::string& strExtra)
{
    const CTlsTestFiles& files = CTlsTestFiles::Instance();
    // -quiet alone implies -ign_eof, which would keep the client running after its input ends;
    // -no_ign_eof undoes that. -verify_return_error turns a failed check of the plug-in's
    // certificate into a failed run.
    std::string strCommand = std::string(kClientTimeout) + "openssl s_client -connect " + Address(uiPort) +
                             " -quiet -no_ign_eof -verify_return_error -CAfile " + files.Path("ca.pem");
    if (!strSender.empty()) {
        strCommand += " -cert " + files.Path(strSender + ".pem") + " -key " + files.Path(strSender + ".key");
    }
    return RunShell(strCommand + " " + strExtra + " <" + WriteLines(strLines) + " >/dev/null 2>&1");
}

int RunSocat(uint16_t uiPort, const std::string& strLines, const std::string& strSender)
{
    const CTlsTestFiles& files = CTlsTestFiles::Instance();
    // socat takes its TLS options as part of the address, separated by commas, so the certificate
    // and key are appended there.
    std::string strAddress = "OPENSSL:" + Address(uiPort) + ",cafile=" + files.Path("ca.pem");
    if (!strSender.empty()) {
        strAddress += ",cert=" + files.Path(strSender + ".pem") + ",key=" + files.Path(strSender + ".key");
    }
    return RunShell(std::string(kClientTimeout) + "socat -u - " + strAddress + " <" + WriteLines(strLines) +
                    " >/dev/null 2>&1");
}

int RunWriteOnlySender(uint16_t uiPort, const std::string& strLines, const std::string& strSender)
{
    const CTlsTestFiles& files = CTlsTestFiles::Instance();
    std::string strCommand = std::string(kClientTimeout) + "python3 " + WriteOnlySenderPath() + " " +
                             std::to_string(uiPort) + " " + files.Path("ca.pem") + " " + WriteLines(strLines);
    // The script's arguments are positional, so the optional pair has to come last.
    if (!strSender.empty()) {
        strCommand += " " + files.Path(strSender + ".pem") + " " + files.Path(strSender + ".key");
    }
    return RunShell(strCommand + " >/dev/null 2>&1");
}

int RunAclpeer(uint16_t uiPort, const std::string& strLines, const std::string& strSender)
{
    return RunShell(AclpeerCommand(uiPort, strLines, strSender, std::string()));
}

std::string AclpeerCommand(uint16_t uiPort, const std::string& strLines, const std::string& strSender,
                           const std::string& strExtra)
{
    return AclpeerArguments(uiPort, strLines, strSender, strExtra) + " >/dev/null 2>&1";
}

int RunAclpeerSaying(uint16_t uiPort, const std::string& strLines, const std::string& strSender,
                     const std::string& strExtra, std::string& strStderr)
{
    // Used here only to reserve a file name of its own for the error output.
    const std::string strErrFile = WriteLines("");
    const int iStatus =
        RunShell(AclpeerArguments(uiPort, strLines, strSender, strExtra) + " >/dev/null 2>" + strErrFile);
    std::ifstream file(strErrFile);
    strStderr.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return iStatus;
}

// The line feed is left to the caller, who joins such lines into strLines.
std::string EventLine(const std::string& strTag)
{
    return "{\"PanelID\":\"3\",\"DeviceID\":\"5\",\"Tag\":\"" + strTag + "\"}";
}
