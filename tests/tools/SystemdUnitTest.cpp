// The systemd units the tools package installs, as systemd itself reads them: made from their
// templates with this build's programs, each verified by systemd-analyze where it exists.
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tools/ToolProcess.h"

namespace {

// The template with its install-time names replaced.
std::string ConfiguredUnit(const std::string& strTemplate, const std::string& strBinDir, const std::string& strEtc)
{
    std::string strUnit = ReadFile(strTemplate);
    for (const auto& replacement : {std::make_pair(std::string("@ACL_UNIT_BINDIR@"), strBinDir),
                                    std::make_pair(std::string("@ACL_UNIT_SYSCONFDIR@"), strEtc)}) {
        for (std::size_t uiAt = strUnit.find(replacement.first); uiAt != std::string::npos;
             uiAt = strUnit.find(replacement.first, uiAt)) {
            strUnit.replace(uiAt, replacement.first.size(), replacement.second);
        }
    }
    return strUnit;
}

std::string FolderOf(const std::string& strPath)
{
    return strPath.substr(0, strPath.rfind('/'));
}

}  // namespace

TEST(SystemdUnit, TheForwarderAndTheHostUnitsPassSystemdsOwnVerification)
{
    const std::string strAnalyze = FindProgram("systemd-analyze");
    if (strAnalyze.empty()) {
        GTEST_SKIP() << "no systemd-analyze here";
    }
    CScratchDir dir;
    const std::string strEtc = dir.GetPath() + "/etc";
    ASSERT_EQ(
        std::system(("mkdir -p " + strEtc + "/default " + strEtc +
                     "/aclhost && cp " ACL_PACKAGING_DIR "/systemd/aclpeer.default " + strEtc +
                     "/default/aclpeer && cp " ACL_EXAMPLES_DIR "/host-config.json " + strEtc + "/aclhost/config.json")
                        .c_str()),
        0);
    for (const std::string& strUnit : {std::string("aclpeer"), std::string("aclhost")}) {
        SCOPED_TRACE(strUnit);
        const std::string strBinDir = FolderOf(strUnit == "aclpeer" ? ACLPEER_PATH : ACLHOST_PATH);
        const std::string strText =
            ConfiguredUnit(ACL_PACKAGING_DIR "/systemd/" + strUnit + ".service.in", strBinDir, strEtc);
        ASSERT_FALSE(strText.empty());
        EXPECT_EQ(strText.find('@'), std::string::npos) << "every install-time name replaced";
        const std::string strPath = dir.Write(strUnit + ".service", strText);
        CToolProcess analyze(strAnalyze, {"verify", "--man=no", strPath});
        EXPECT_EQ(analyze.Wait(std::chrono::seconds(60)), 0) << analyze.ReadStderr();
        EXPECT_EQ(analyze.ReadStderr() + analyze.ReadStdout(), "") << "no warning about the unit";
    }
    EXPECT_NE(ReadFile(ACL_PACKAGING_DIR "/systemd/aclpeer.service.in").find("--spool /var/spool/aclpeer"),
              std::string::npos);
}
