// The systemd units the tools package installs, as systemd itself reads them: made from their
// templates with this build's programs, each verified by systemd-analyze where it exists.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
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
        // The search goes on from the start of the value just put in, so a value must not contain
        // the name that it replaces.
        for (std::size_t uiAt = strUnit.find(replacement.first); uiAt != std::string::npos;
             uiAt = strUnit.find(replacement.first, uiAt)) {
            strUnit.replace(uiAt, replacement.first.size(), replacement.second);
        }
    }
    return strUnit;
}

// "/usr/bin/aclhost" gives "/usr/bin"; a path without a slash comes back whole.
std::string FolderOf(const std::string& strPath)
{
    return strPath.substr(0, strPath.rfind('/'));
}

}  // namespace

// The verification also complains of a command that is not an executable file, so each unit is
// given the folder of this build's program instead of an installed one.
TEST(SystemdUnit, TheForwarderAndTheHostUnitsPassSystemdsOwnVerification)
{
    const std::string strAnalyze = FindProgram("systemd-analyze");
    if (strAnalyze.empty()) {
        GTEST_SKIP() << "no systemd-analyze here";
    }
    CScratchDir dir;
    const std::string strEtc = dir.GetPath() + "/etc";
    // Lays out a settings tree under strEtc with the defaults file and the sample settings. The
    // steps are chained with &&, so the first that fails makes the result nonzero and ends the
    // test.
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
        // Takes any @ left in the text for a name not replaced, so the templates cannot use that
        // character for anything else.
        EXPECT_EQ(strText.find('@'), std::string::npos) << "every install-time name replaced";
        // systemd tells the type of a unit from the file's suffix, so the name has to end in
        // .service.
        const std::string strPath = dir.Write(strUnit + ".service", strText);
        // Without --man=no the check would also look for the manual pages the unit names, which
        // need not be installed on the machine that runs the test.
        CToolProcess analyze(strAnalyze, {"verify", "--man=no", strPath});
        EXPECT_EQ(analyze.Wait(std::chrono::seconds(60)), 0) << analyze.ReadStderr();
        // Exit status 0 alone is not enough, as a warning can be printed without changing it; both
        // outputs must be empty.
        EXPECT_EQ(analyze.ReadStderr() + analyze.ReadStdout(), "") << "no warning about the unit";
    }
    // The next test expects the same folder from tmpfiles.conf.in, so the unit, that file and both
    // tests change together.
    EXPECT_NE(ReadFile(ACL_PACKAGING_DIR "/systemd/aclpeer.service.in").find("--spool /var/spool/aclpeer"),
              std::string::npos);
}

// The package's users and folders as systemd makes them, into a root of the test's own: aclpeer's
// spool is its user's alone (aclpeer refuses any other), aclhost's settings folder is aclhost's.
TEST(SystemdUnit, TheServicesUsersOwnTheSpoolAndTheSettingsFolder)
{
    const std::string strSysusers = FindProgram("systemd-sysusers");
    const std::string strTmpfiles = FindProgram("systemd-tmpfiles");
    if (strSysusers.empty() || strTmpfiles.empty()) {
        GTEST_SKIP() << "no systemd-sysusers or systemd-tmpfiles here";
    }
    CScratchDir dir;
    // Root of a user namespace that maps no other user cannot give files away either.
    if (::chown(dir.Write("probe", "").c_str(), 65534, 65534) != 0) {
        GTEST_SKIP() << "giving files to other users needs root of the machine's users";
    }
    const std::string strRoot = dir.GetPath();
    // Write makes no folders, so the file first goes to the top of dir, and the command below
    // moves it once usr/lib/tmpfiles.d is there.
    dir.Write("usr-lib-tmpfiles.conf",
              ConfiguredUnit(ACL_PACKAGING_DIR "/systemd/tmpfiles.conf.in", "/usr/bin", "/etc"));
    ASSERT_EQ(std::system(("cd " + strRoot + " && mkdir -p etc usr/lib/sysusers.d usr/lib/tmpfiles.d && cp " +
                           ACL_PACKAGING_DIR "/systemd/sysusers.conf usr/lib/sysusers.d/tools.conf && "
                                             "mv usr-lib-tmpfiles.conf usr/lib/tmpfiles.d/tools.conf")
                              .c_str()),
              0);
    // The order matters: systemd-tmpfiles gives the folders to users by name, and systemd-sysusers
    // has to enter those users into the root's etc/passwd first. Both find tools.conf by its bare
    // name in their own folder under the root.
    for (const auto& vArgs : {std::vector<std::string>{strSysusers, "--root=" + strRoot, "tools.conf"},
                              std::vector<std::string>{strTmpfiles, "--root=" + strRoot, "--create", "tools.conf"}}) {
        CToolProcess tool(vArgs[0], std::vector<std::string>(vArgs.begin() + 1, vArgs.end()));
        ASSERT_EQ(tool.Wait(std::chrono::seconds(60)), 0) << tool.ReadStderr();
    }
    // The line end put in front lets the search below match the first line too, and only at the
    // start of a line.
    const std::string strPasswd = "\n" + ReadFile(strRoot + "/etc/passwd");
    const struct {
        const char* pszUser;
        const char* pszFolder;
        mode_t mode;
    } kFolders[] = {{"aclpeer", "/var/spool/aclpeer", 0700}, {"aclhost", "/etc/aclhost", 0755}};
    for (const auto& folder : kFolders) {
        SCOPED_TRACE(folder.pszUser);
        const std::size_t uiAt = strPasswd.find(std::string("\n") + folder.pszUser + ":x:");
        ASSERT_NE(uiAt, std::string::npos) << strPasswd;
        // The 4 counts the leading line end and ":x:". In "\naclpeer:x:998:" the number starts at
        // 7 + 4 = 11, and strtoul stops at the colon after it.
        const uid_t uid = std::strtoul(strPasswd.c_str() + uiAt + std::strlen(folder.pszUser) + 4, nullptr, 10);
        // Zero would be root, and is also what strtoul gives when there are no digits.
        EXPECT_NE(uid, 0u);
        struct stat info {};
        ASSERT_EQ(::stat((strRoot + folder.pszFolder).c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, uid);
        // The mask drops the file type but keeps the setuid, setgid and sticky bits, so one of
        // those set by mistake fails as well.
        EXPECT_EQ(info.st_mode & 07777, folder.mode);
    }
    const std::string strGroup = ReadFile(strRoot + "/etc/group");
    // The position is found in a copy with one character in front, where it is that of the line
    // end; in strGroup the same number is that of the "a" of "adm". It can therefore be used below
    // without correction.
    const std::size_t uiAdm = ("\n" + strGroup).find("\nadm:x:");
    ASSERT_NE(uiAdm, std::string::npos) << strGroup;
    // Only adm's own line is searched, since "aclpeer" may also stand elsewhere in the file as a
    // group of its own.
    const std::string strAdm = strGroup.substr(uiAdm, strGroup.find('\n', uiAdm) - uiAdm);
    EXPECT_NE(strAdm.find("aclpeer"), std::string::npos) << "aclpeer is in adm, to read /var/log: " << strAdm;
}
