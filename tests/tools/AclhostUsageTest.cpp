/*
 * Runs the built aclhost as a child process and checks what a user of the command line sees: the
 * exit code and the text on standard output and standard error. A table of faulty command lines
 * feeds one parameterised test, which wants the usage exit code and a single message holding a
 * given fragment. The remaining tests cover help and version, and which plug-in is taken when none
 * is named. Each test waits for the child before it reads the output.
 */
#include "tests/tools/ToolProcess.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::chrono::seconds kToolTimeout(30);
// The one exit code of every usage error, as the manual page documents it.
const int kExitUsage = 2;

struct T_USAGE_CASE {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits or underscores.
    const char* sName;
    std::vector<std::string> vArgs;
    std::string strMustSay;  // on standard error
};

// Lines of standard error that say something: the parser's hint and the plug-in's trace lines
// are left out.
std::vector<std::string> Messages(const std::string& strErr)
{
    std::vector<std::string> vMessages;
    for (const std::string& strLine : SplitLines(strErr)) {
        // Searching backwards from position 0 can match only at the start of the line, so a
        // message that merely contains one of these texts further on still counts.
        if (strLine.rfind("Run with --help", 0) != 0 && strLine.rfind("APR Application", 0) != 0) {
            vMessages.push_back(strLine);
        }
    }
    return vMessages;
}

// GoogleTest finds this through the parameter's namespace and prints the case name instead of the
// raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const T_USAGE_CASE& c)
{
    return out << c.sName;
}

class AclhostUsageError : public ::testing::TestWithParam<T_USAGE_CASE> {};

TEST_P(AclhostUsageError, SaysOneMessageAndExitsWithTheDocumentedCode)
{
    const T_USAGE_CASE& c = GetParam();
    CToolProcess host(ACLHOST_PATH, c.vArgs);
    EXPECT_EQ(host.Wait(kToolTimeout), kExitUsage) << host.ReadStderr();
    EXPECT_NE(host.ReadStderr().find(c.strMustSay), std::string::npos) << host.ReadStderr();
    // Exactly one: zero would mean an error without explanation, two the same fault reported twice
    // or a follow-on message.
    EXPECT_EQ(Messages(host.ReadStderr()).size(), 1u) << host.ReadStderr();
}

// Numeric cases sit one past the limit: 18446744073709551616 is 2^64, and 65536 follows the
// highest port. " 5" and "+80" are forms that strtoul would accept, so they show that the tool is
// stricter.
INSTANTIATE_TEST_SUITE_P(
    Cases, AclhostUsageError,
    ::testing::Values(T_USAGE_CASE{"NoArguments", {}, "subcommand"},
                      T_USAGE_CASE{"UnknownCommand", {"frobnicate", ACL_PLUGIN_PATH}, "unknown command \"frobnicate\""},
                      T_USAGE_CASE{"PortNotANumber", {"run", ACL_PLUGIN_PATH, "--port", "abc"},
                                   "--port: the port must be a whole number"},
                      T_USAGE_CASE{"UnknownOption", {"inspect", ACL_PLUGIN_PATH, "--jsn"}, "--jsn"},
                      T_USAGE_CASE{"StatsZero", {"run", ACL_PLUGIN_PATH, "--stats", "0"}, "--stats"},
                      T_USAGE_CASE{"ValidateWithoutConfig", {"validate", ACL_PLUGIN_PATH}, "--config"},
                      T_USAGE_CASE{"DeviceIDBeyond64Bits",
                                   {"run", ACL_PLUGIN_PATH, "--device-id", "18446744073709551616"},
                                   "at most 18446744073709551615"},
                      T_USAGE_CASE{"DeviceIDWithBlank", {"run", ACL_PLUGIN_PATH, "--device-id", " 5"}, "whole number"},
                      T_USAGE_CASE{"ChannelIDBeyond64Bits",
                                   {"run", ACL_PLUGIN_PATH, "--channel", "18446744073709551616=1:1"},
                                   "the channel ID is too large"},
                      T_USAGE_CASE{"HttpPortBeyond65535", {"serve", ACL_PLUGIN_PATH, "--http", "127.0.0.1:65536"},
                                   "expected ADDRESS:PORT"},
                      T_USAGE_CASE{"HttpPortWithSign", {"serve", ACL_PLUGIN_PATH, "--http", "127.0.0.1:+80"},
                                   "expected ADDRESS:PORT"}),
    [](const ::testing::TestParamInfo<T_USAGE_CASE>& info) { return std::string(info.param.sName); });

TEST(AclhostUsage, HelpAndVersionAreNoError)
{
    // Only the first element names its type; the list's element type is deduced from it, and the
    // other braces convert to that.
    for (const std::vector<std::string>& vArgs :
         {std::vector<std::string>{"--help"}, {"run", "--help"}, {"--version"}}) {
        CToolProcess host(ACLHOST_PATH, vArgs);
        EXPECT_EQ(host.Wait(kToolTimeout), 0) << vArgs.front() << ": " << host.ReadStderr();
    }
}

// Without LIB, aclhost run from the build tree loads the plug-in built beside it, and --help says
// so; the same program elsewhere takes the installed one, or names the path it looked at.
TEST(AclhostUsage, WithoutLibUsesThePluginBuiltBesideItFirst)
{
    CToolProcess inspect(ACLHOST_PATH, {"inspect"});
    EXPECT_EQ(inspect.Wait(kToolTimeout), 0) << inspect.ReadStderr();
    // The line feed after the path makes the match end where the path ends, so a longer path
    // starting the same way fails.
    EXPECT_NE(inspect.ReadStdout().find(std::string("Plug-in ") + ACL_PLUGIN_PATH + "\n"), std::string::npos)
        << inspect.ReadStdout();
    CToolProcess help(ACLHOST_PATH, {"run", "--help"});
    EXPECT_EQ(help.Wait(kToolTimeout), 0) << help.ReadStderr();
    EXPECT_NE(help.ReadStdout().find(std::string("(default: ") + ACL_PLUGIN_PATH + ")"), std::string::npos)
        << help.ReadStdout();
}

TEST(AclhostUsage, WithoutLibElsewhereUsesTheInstalledPluginOrNamesItsPath)
{
    CScratchDir dir;
    const std::string strProgram = dir.GetPath() + "/aclhost";
    // The copy stands alone in a scratch directory, so no plug-in is built beside it; cp keeps the
    // execute permission that starting it needs.
    ASSERT_EQ(std::system(("cp " + std::string(ACLHOST_PATH) + " " + strProgram).c_str()), 0);
    CToolProcess host(strProgram, {"inspect"});
    int iExit = host.Wait(kToolTimeout);
    const std::string strSuffix = "metadata-plugins/libMetadataModelACLenel.so";
    // The outcome depends on the machine: 0 means an installed plug-in was loaded, otherwise the
    // usage error must name the path tried.
    if (iExit == 0) {
        EXPECT_NE(host.ReadStdout().find(strSuffix), std::string::npos) << host.ReadStdout();
        return;
    }
    EXPECT_EQ(iExit, kExitUsage) << host.ReadStderr();
    // The fragment stops at the slash, which requires an absolute path without fixing the
    // installation directory; the suffix check below covers its end.
    EXPECT_NE(host.ReadStderr().find("no LIB given, no plug-in built beside aclhost and none installed at /"),
              std::string::npos)
        << host.ReadStderr();
    EXPECT_NE(host.ReadStderr().find(strSuffix), std::string::npos) << host.ReadStderr();
}

}  // namespace
