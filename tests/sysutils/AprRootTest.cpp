/*
 * Runs a separate probe program, once per mode, and checks its whole standard output and its exit
 * status. RunProbe starts it through the shell and collects the text; the test compares that with
 * the three lines of one start and one finish. A process of its own is needed because what is
 * printed while a process exits can be checked only from outside.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

struct ProbeResult {
    int iExitStatus;
    std::string strOutput;
};

ProbeResult RunProbe(const std::string& strMode)
{
    ProbeResult result{-1, ""};
    std::string strCommand = std::string(SYSUTILS_ROOT_PROBE) + " " + strMode;
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (pPipe == nullptr) {
        return result;
    }
    char szBuffer[256];
    while (fgets(szBuffer, sizeof(szBuffer), pPipe) != nullptr) {
        result.strOutput += szBuffer;
    }
    int iStatus = pclose(pPipe);
    // A probe killed by a signal, such as a crash during exit, gives -1, the same as a pipe that
    // could not be opened.
    result.iExitStatus = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : -1;
    return result;
}

int CountLines(const std::string& strOutput, const std::string& strLine)
{
    int iCount = 0;
    std::string strNeedle = strLine + "\n";
    for (size_t pos = strOutput.find(strNeedle); pos != std::string::npos;
         pos = strOutput.find(strNeedle, pos + strNeedle.size())) {
        ++iCount;
    }
    return iCount;
}

class AprRootProbe : public testing::TestWithParam<const char*> {};

}  // namespace

// Each run is a fresh process: the root's lines must appear once, in order, and the process must
// end normally even when objects outlive the library's statics.
TEST_P(AprRootProbe, InitialisesOnceAndFinishesOnce)
{
    ProbeResult result = RunProbe(GetParam());
    EXPECT_EQ(result.iExitStatus, 0) << result.strOutput;
    EXPECT_EQ(result.strOutput,
              "APR Application Instance initiating ...\n"
              "APR Application Instance init done ...\n"
              "APR Application Instance fini done ...\n");
    EXPECT_EQ(CountLines(result.strOutput, "APR Application Instance initiating ..."), 1);
}

INSTANTIATE_TEST_SUITE_P(AprRoot, AprRootProbe, testing::Values("concurrent", "late-release", "live-at-exit"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so
                             // late-release becomes laterelease.
                             std::string strName = info.param;
                             strName.erase(std::remove(strName.begin(), strName.end(), '-'), strName.end());
                             return strName;
                         });
