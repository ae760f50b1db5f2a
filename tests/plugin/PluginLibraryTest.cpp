// The plug-in as a file and its two entry points: what it exports, what it needs, and the
// models its factory builds.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include "tests/support/CommandOutput.h"
#include "tests/support/PluginLibrary.h"

namespace {

// The names of the defined dynamic symbols ("address type name" lines of nm).
std::set<std::string> ExportedNames()
{
    std::set<std::string> names;
    // The path stands in single quotes so that the shell takes a path with spaces as one argument.
    std::istringstream lines(CommandOutput(std::string("nm -D --defined-only '") + ACL_PLUGIN_PATH + "'"));
    std::string strLine;
    while (std::getline(lines, strLine)) {
        std::istringstream fields(strLine);
        std::string strAddress, strType, strName;
        // All three fields must be read before a name counts, so an empty line or one without an
        // address adds nothing. A line such as "0000000000001139 T CreatePluginModel" yields only
        // its third field.
        if (fields >> strAddress >> strType >> strName) {
            names.insert(strName);
        }
    }
    return names;
}

// Comparing whole sets fails on a missing entry point as well as on an extra export. If nm prints
// nothing, the set is empty and the test fails too.
TEST(PluginLibrary, ExportsExactlyTheTwoEntryPoints)
{
    EXPECT_EQ(ExportedNames(), (std::set<std::string>{"CreatePluginModel", "ReleasePluginModel"}));
}

// OpenSSL comes from the system's shared libraries, and nothing of it leaks into the plug-in's
// exports, where it could capture a host's own calls to OpenSSL.
TEST(PluginLibrary, LinksOpenSSLDynamicallyAndExportsNoneOfIt)
{
    const std::string strHeaders = CommandOutput(std::string("objdump -p '") + ACL_PLUGIN_PATH + "'");
    // The run of spaces is the column padding objdump prints between the tag and the library name,
    // so it has to match exactly.
    EXPECT_NE(strHeaders.find("NEEDED               libssl.so.3"), std::string::npos) << strHeaders;
    for (const std::string& strName : ExportedNames()) {
        for (const char* szPrefix : {"SSL", "OPENSSL", "ERR_", "EVP_", "X509", "BIO_", "PEM_", "CRYPTO_", "ossl"}) {
            // A search backwards from position 0 can match only at the start of the name: it gives
            // 0 for a name that begins with the prefix and npos for one that merely contains it.
            EXPECT_NE(strName.rfind(szPrefix, 0), 0u) << strName;
        }
    }
}

// The host process provides the portable runtime; the plug-in must not bring its own.
TEST(PluginLibrary, DoesNotNeedTheRuntimeLibraryItself)
{
    const std::string strHeaders = CommandOutput(std::string("objdump -p '") + ACL_PLUGIN_PATH + "'");
    // Some NEEDED entry must be there first, because the absence check below would also pass on
    // empty output from a failed objdump.
    ASSERT_NE(strHeaders.find("NEEDED"), std::string::npos);
    EXPECT_EQ(strHeaders.find("libapr"), std::string::npos) << strHeaders;
}

// The handle is asserted before the entry points, so that a failed load stops here with the
// loader's message instead of as two null functions.
TEST(PluginLibrary, LoadsWithAllSymbolsBoundInAHostThatLinksTheRuntime)
{
    const CPluginLibrary& library = CPluginLibrary::Instance();
    ASSERT_NE(library.Handle(), nullptr) << library.LoadError();
    EXPECT_NE(library.Create(), nullptr);
    EXPECT_NE(library.Release(), nullptr);
}

TEST(PluginLibrary, ReleaseAcceptsNull)
{
    ASSERT_NE(CPluginLibrary::Instance().Release(), nullptr);
    EXPECT_TRUE(CPluginLibrary::Instance().Release()(nullptr));
}

// Gives each test two models from the same loaded library and releases both afterwards. TearDown
// also runs when SetUp stopped at an assertion, so the pointers start as null and releasing a null
// model has to succeed, as ReleaseAcceptsNull checks.
class PluginModels : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(CPluginLibrary::Instance().Create(), nullptr) << CPluginLibrary::Instance().LoadError();
        m_pFirst = CPluginLibrary::Instance().Create()();
        m_pSecond = CPluginLibrary::Instance().Create()();
        ASSERT_NE(m_pFirst, nullptr);
        ASSERT_NE(m_pSecond, nullptr);
    }

    void TearDown() override
    {
        // Null when the library did not load. SetUp has already failed then, and calling through
        // the pointer would crash the run.
        if (CPluginLibrary::Instance().Release() != nullptr) {
            EXPECT_TRUE(CPluginLibrary::Instance().Release()(m_pFirst));
            EXPECT_TRUE(CPluginLibrary::Instance().Release()(m_pSecond));
        }
    }

    IPluginModel2* m_pFirst = nullptr;
    IPluginModel2* m_pSecond = nullptr;
};

// Each variable starts with a value other than the expected default (1 for 0, connected for
// disconnected, true for false), so a getter that returns true without writing its output is
// caught.
TEST_F(PluginModels, NewModelHasDefaultState)
{
    unsigned long long ullID = 1;
    EXPECT_TRUE(m_pFirst->GetDeviceID(&ullID));
    EXPECT_EQ(ullID, 0u);
    EMetadataStatus eStatus = eMETADATA_STATUS_CONNECTED;
    EXPECT_TRUE(m_pFirst->GetStatus(&eStatus));
    EXPECT_EQ(eStatus, eMETADATA_STATUS_DISCONNECT);
    bool bEnable = true;
    EXPECT_TRUE(m_pFirst->IsDeviceEnable(&bEnable));
    EXPECT_FALSE(bEnable);

    TPluginErrorMsg error;
    // Filled with 'x' so that the loop proves the whole message array is zeroed, not just its
    // first character.
    std::memset(&error, 'x', sizeof(error));
    EXPECT_TRUE(m_pFirst->GetLastErrorMessage(&error));
    for (char c : error.sErrorMsg) {
        ASSERT_EQ(c, '\0');
    }
}

TEST_F(PluginModels, TwoModelsKeepTheirOwnState)
{
    EXPECT_NE(m_pFirst, m_pSecond);
    EXPECT_TRUE(m_pFirst->SetDeviceID(11));
    EXPECT_TRUE(m_pSecond->SetDeviceID(22));
    EXPECT_TRUE(m_pFirst->SetDeviceEnable(true));

    // The results of these getters are not checked, so the start values differ from the expected
    // ones and a call that writes nothing still fails the comparison.
    unsigned long long ullFirst = 0, ullSecond = 0;
    m_pFirst->GetDeviceID(&ullFirst);
    m_pSecond->GetDeviceID(&ullSecond);
    EXPECT_EQ(ullFirst, 11u);
    EXPECT_EQ(ullSecond, 22u);
    bool bFirst = false, bSecond = true;
    m_pFirst->IsDeviceEnable(&bFirst);
    m_pSecond->IsDeviceEnable(&bSecond);
    EXPECT_TRUE(bFirst);
    EXPECT_FALSE(bSecond);

    // One model's worker runs while the other has none.
    EXPECT_TRUE(m_pFirst->Initialize());
    // The second model was never initialized. If the two shared a worker, the first model's
    // Initialize would let this Connect succeed.
    EXPECT_FALSE(m_pSecond->Connect(true));
    EXPECT_TRUE(m_pFirst->Uninitialize());
}

TEST_F(PluginModels, EnableFlagIsStoredAndReported)
{
    // A new model is disabled, so the first true is already a change; the sequence then covers
    // switching off and on again.
    for (bool bValue : {true, false, true}) {
        EXPECT_TRUE(m_pFirst->SetDeviceEnable(bValue));
        bool bEnable = !bValue;
        EXPECT_TRUE(m_pFirst->IsDeviceEnable(&bEnable));
        EXPECT_EQ(bEnable, bValue);
    }
}

}  // namespace
