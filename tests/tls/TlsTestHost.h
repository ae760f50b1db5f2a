// Internal: the receiver tests' plug-in host with the transport security settings applied, and
// the TLS clients that the tests point at it: openssl s_client, socat, aclpeer and a Python
// sender that never reads, each run to its end with the lines of a file.
#ifndef TESTS_TLS_TLS_TEST_HOST_H
#define TESTS_TLS_TLS_TEST_HOST_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/RecordingHost.h"

struct T_TLS_SETUP {
    std::string strMode;
    std::string strCertificate;  // file names in the scratch folder, or "" for none
    std::string strPrivateKey;
    std::string strCA;
    std::string strSenderNames;
};

// The channel every TLS case sends to: panel 3, device 5.
const unsigned long long kTlsChannel = 0xA1;

// A test host with the TLS files made and one channel for panel 3, device 5, keeping its lines.
class CTlsHostTest : public testing::Test {
protected:
    void SetUp() override;

    CRecordingHost m_host;
};

// The plug-in's own files in "mutual" mode, allowing "*.site.example" and "cn-only.site.example".
T_TLS_SETUP MutualSetup();
// The plug-in's own files in "tls" mode, which asks for no sender certificate.
T_TLS_SETUP TlsSetup();

// Stores the five settings through SetSourceConfigList; false when the model refuses one.
bool ApplyTlsSetup(CRecordingHost& host, const T_TLS_SETUP& setup);


// Each sends strLines (each ending in a line feed) to 127.0.0.1:uiPort, verifying the plug-in's
// certificate against ca.pem, and returns the client's exit status once it has ended; strSender
// names the sender certificate ("" for none), strExtra adds options.
int RunSClient(uint16_t uiPort, const std::string& strLines, const std::string& strSender,
               const std::string& strExtra = std::string());
int RunSocat(uint16_t uiPort, const std::string& strLines, const std::string& strSender);
// Python's ssl, writing the lines with one sendall and closing without ever reading.
int RunWriteOnlySender(uint16_t uiPort, const std::string& strLines, const std::string& strSender);
int RunAclpeer(uint16_t uiPort, const std::string& strLines, const std::string& strSender);
// The aclpeer command line of RunAclpeer with strExtra options, for the shell.
std::string AclpeerCommand(uint16_t uiPort, const std::string& strLines, const std::string& strSender,
                           const std::string& strExtra);
// RunAclpeer with strExtra options, keeping what aclpeer said on standard error in strStderr.
int RunAclpeerSaying(uint16_t uiPort, const std::string& strLines, const std::string& strSender,
                     const std::string& strExtra, std::string& strStderr);

// An event line for panel 3, device 5, told apart by strTag.
std::string EventLine(const std::string& strTag);

#endif
