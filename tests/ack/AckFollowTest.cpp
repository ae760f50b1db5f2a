// aclpeer --ack --follow against the loaded plug-in: a file that grows, is rotated while it is read
// at full rate and while aclpeer is killed, truncated in place, removed and made again. Every line
// is numbered; each reaches the host once, in order: the test's own host of the plug-in, and once a
// real aclhost run, counted in what it prints.
#include <signal.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/ack/AckFollowScene.h"
#include "tests/support/FreePort.h"

TEST_F(AckFollowTest, AFollowedFileLosesAndRepeatsNoLineThroughGrowthRotationTruncationAndRemoval)
{
    Append(1000);
    CToolProcess sender(ACLPEER_PATH, SenderArgs());
    ExpectAllDelivered(sender);
    EXPECT_TRUE(sender.WaitForStderr("aclpeer: stats: read 1000 line(s), spooled 1000, confirmed 1000; ", kFollowLimit))
        << sender.ReadStderr();
    EXPECT_TRUE(
        sender.WaitForStderr("spool depth 0 line(s) (0 bytes), 0 byte(s) behind the file's end\n", kFollowLimit))
        << sender.ReadStderr();
    {
        SCOPED_TRACE("it grows");
        Append(500);
        ExpectAllDelivered(sender);
    }
    {
        SCOPED_TRACE("rotated while read at full rate, the writer finishing in the rotated file");
        std::ofstream writer(m_strFile, std::ios::binary | std::ios::app);
        for (int i = 0; i < 20000; ++i) {
            writer << CSequenceChecker::MakeLine(1, m_uiNext++);
        }
        writer.flush();
        Shell("mv events.log events.log.1");
        for (int i = 0; i < 100; ++i) {
            writer << CSequenceChecker::MakeLine(1, m_uiNext++);
        }
        writer.close();
        Append(500);
        ExpectAllDelivered(sender);
        EXPECT_TRUE(sender.WaitForStderr("now holds another file: reading the one it held to its end", kFollowLimit));
    }
    {
        SCOPED_TRACE("rotated three times in a row, faster than aclpeer looks, the oldest rotated file renamed on");
        for (int i = 0; i < 3; ++i) {
            Append(300);
            Shell(
                "if [ -e events.log.2 ]; then mv events.log.2 events.log.3; fi; "
                "if [ -e events.log.1 ]; then mv events.log.1 events.log.2; fi; mv events.log events.log.1");
        }
        Append(300);
        ExpectAllDelivered(sender);
    }
    {
        SCOPED_TRACE("copied away and truncated in place");
        Shell("cp events.log events.log.1 && truncate -s 0 events.log");
        ASSERT_TRUE(sender.WaitForStderr("was truncated", kFollowLimit)) << sender.ReadStderr();
        Append(300);
        ExpectAllDelivered(sender);
    }
    {
        SCOPED_TRACE("removed, then made again");
        Shell("rm events.log");
        ASSERT_TRUE(sender.WaitForStderr("is gone", kFollowLimit)) << sender.ReadStderr();
        Append(200);
        ExpectAllDelivered(sender);
    }
    StopOnceConfirmed(sender);
    ExpectEveryLineOnce();
}

// Killed in the middle of the file, which is then rotated twice: the restart finds the file it was
// reading under its second rotated name, sends its rest, the file rotated after it, then the new one.
TEST_F(AckFollowTest, AFileRotatedTwiceWhileTheSenderIsKilledLosesAndRepeatsNoLine)
{
    Append(200000);
    {
        CToolProcess sender(ACLPEER_PATH, SenderArgs());
        ASSERT_TRUE(m_host.WaitForDeliveries(kFollowChannel, 2000)) << sender.ReadStderr();
        sender.Signal(SIGKILL);
        ASSERT_EQ(sender.Wait(kFollowLimit), 128 + SIGKILL);
    }
    ASSERT_LT(m_host.Lines(kFollowChannel).size(), m_uiNext) << "killed before the end of the file";
    Shell("mv events.log events.log.1");
    Append(300);
    Shell("mv events.log.1 events.log.2 && mv events.log events.log.1");
    Append(300);
    CToolProcess sender(ACLPEER_PATH, SenderArgs());
    ExpectAllDelivered(sender);
    EXPECT_NE(sender.ReadStderr().find("is now " + m_dir.GetPath() + "/events.log.2"), std::string::npos)
        << sender.ReadStderr();
    StopOnceConfirmed(sender);
    ExpectEveryLineOnce();
}

// logrotate itself rotates the followed file, by renaming it twice and then by copying and
// truncating it (only what aclpeer has read before the truncation is safe: copytruncate's own rule).
TEST_F(AckFollowTest, LogrotateRenamingAndCopyTruncatingTheFollowedFileLosesAndRepeatsNoLine)
{
    const std::string strLogrotate = FindProgram("logrotate");
    if (strLogrotate.empty()) {
        GTEST_SKIP() << "no logrotate here (scripts/setup installs it)";
    }
    const std::string strState = m_dir.GetPath() + "/logrotate.state";
    const std::string strRename = m_dir.Write("rename.conf", m_strFile + " {\n  rotate 3\n  create\n}\n");
    const std::string strCopy = m_dir.Write("copy.conf", m_strFile + " {\n  rotate 3\n  copytruncate\n}\n");
    const auto fnRotate = [&](const std::string& strConf) {
        CToolProcess logrotate(strLogrotate, {"-f", "-s", strState, strConf});
        ASSERT_EQ(logrotate.Wait(kFollowLimit), 0) << logrotate.ReadStderr();
    };
    Append(1000);
    CToolProcess sender(ACLPEER_PATH, SenderArgs());
    ExpectAllDelivered(sender);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("renamed, a new file made");
        Append(5000);
        fnRotate(strRename);
        Append(500);
        ExpectAllDelivered(sender);
    }
    {
        SCOPED_TRACE("copied and truncated");
        fnRotate(strCopy);
        ASSERT_TRUE(sender.WaitForStderr("was truncated", kFollowLimit)) << sender.ReadStderr();
        Append(300);
        ExpectAllDelivered(sender);
    }
    StopOnceConfirmed(sender);
    ExpectEveryLineOnce();
}

namespace {

// What a real aclhost run printed: each delivery line of its channel fed to a checker, and their count.
struct T_PRINTED {
    CSequenceChecker checker;
    uint32_t uiDeliveries = 0;
};

T_PRINTED ReadPrinted(const std::string& strOut)
{
    T_PRINTED printed;
    for (const std::string& strLine : SplitLines(strOut)) {
        const std::size_t uiAt = strLine.find("{\"Conn\":");
        if (strLine.find(" channel 101 ") == std::string::npos || uiAt == std::string::npos) {
            continue;
        }
        printed.checker.Add(strLine.c_str() + uiAt, static_cast<int>(strLine.size() - uiAt));
        ++printed.uiDeliveries;
    }
    return printed;
}

}  // namespace

// The same follower delivering to a real aclhost run, counted in what aclhost prints: a rotation
// while aclpeer reads at full rate, then one while it is killed mid-file (its first run paced, so
// the kill finds it mid-file).
TEST(AckFollowThroughAclhost, RotatedWhileReadAtFullRateAndWhileKilledAclhostPrintsEveryLineOnce)
{
    CScratchDir dir;
    const std::string strPort = std::to_string(FindFreePort());
    const std::string strConfig =
        dir.Write("host.json", R"({"device_id": 1, "source": {"UID_AC_LENEL_DELIVERY": "acknowledged"}, "channels": [
            {"id": 101, "plugin_id": "ID_AC_LENEL_CH",
             "settings": {"UID_AC_LENEL_CH_PANEL": "3", "UID_AC_LENEL_CH_DEVICE": "5"}}]})");
    CToolProcess host(ACLHOST_PATH, {"run", ACL_PLUGIN_PATH, "--config", strConfig, "--port", strPort});
    ASSERT_TRUE(host.WaitForStderr("listening on port " + strPort, kFollowLimit)) << host.ReadStderr();
    const std::string strFile = dir.GetPath() + "/events.log";
    uint32_t uiNext = 0;
    const auto fnAppend = [&](std::ofstream& writer, uint32_t uiCount) {
        for (uint32_t i = 0; i < uiCount; ++i) {
            writer << CSequenceChecker::MakeLine(1, uiNext++);
        }
        writer.flush();
    };
    const auto fnPrinted = [&](uint32_t uiAtLeast) {
        return host.WaitForStdout(
            [&](const std::string& strOut) { return CountOccurrences(strOut, " channel 101 ") >= int(uiAtLeast); },
            kFollowLimit);
    };
    const auto fnSaid = [&](const CToolProcess& sender) {
        return sender.ReadStderr() + "aclhost printed: " + Describe(ReadPrinted(host.ReadStdout()).checker.Report());
    };
    const auto fnShell = [&](const std::string& strCommand) {
        ASSERT_EQ(std::system(("cd " + dir.GetPath() + " && " + strCommand).c_str()), 0) << strCommand;
    };
    const std::vector<std::string> vSender = {"--port", strPort, "--ack",   "--spool", dir.GetPath() + "/spool",
                                              "--file", strFile, "--follow"};
    {
        SCOPED_TRACE("rotated while read at full rate, the writer finishing in the rotated file");
        std::ofstream writer(strFile, std::ios::binary | std::ios::app);
        fnAppend(writer, 1000);
        CToolProcess sender(ACLPEER_PATH, vSender);
        ASSERT_TRUE(fnPrinted(uiNext)) << fnSaid(sender);
        fnAppend(writer, 10000);
        fnShell("mv events.log events.log.1");
        fnAppend(writer, 100);
        std::ofstream fresh(strFile, std::ios::binary | std::ios::app);
        fnAppend(fresh, 500);
        EXPECT_TRUE(fnPrinted(uiNext)) << fnSaid(sender);
        EXPECT_NE(sender.ReadStderr().find("now holds another file: reading the one it held to its end"),
                  std::string::npos)
            << sender.ReadStderr();
        sender.Signal(SIGTERM);
        EXPECT_EQ(sender.Wait(kFollowLimit), 0) << sender.ReadStderr();
    }
    {
        SCOPED_TRACE("rotated while killed mid-file");
        {
            std::ofstream writer(strFile, std::ios::binary | std::ios::app);
            fnAppend(writer, 5000);
        }
        std::vector<std::string> vPaced = vSender;
        vPaced.insert(vPaced.end(), {"--rate", "2000"});
        CToolProcess paced(ACLPEER_PATH, vPaced);
        ASSERT_TRUE(fnPrinted(11600 + 500)) << fnSaid(paced);
        paced.Signal(SIGKILL);
        ASSERT_EQ(paced.Wait(kFollowLimit), 128 + SIGKILL);
        ASSERT_LT(ReadPrinted(host.ReadStdout()).uiDeliveries, uiNext) << "killed before the end of the file";
        fnShell("mv events.log events.log.1");
        std::ofstream fresh(strFile, std::ios::binary | std::ios::app);
        fnAppend(fresh, 300);
        CToolProcess sender(ACLPEER_PATH, vSender);
        EXPECT_TRUE(fnPrinted(uiNext)) << fnSaid(sender);
        EXPECT_NE(sender.ReadStderr().find("is now " + dir.GetPath() + "/events.log.1"), std::string::npos)
            << sender.ReadStderr();
        sender.Signal(SIGTERM);
        EXPECT_EQ(sender.Wait(kFollowLimit), 0) << sender.ReadStderr();
    }
    host.Signal(SIGTERM);
    ASSERT_EQ(host.Wait(kFollowLimit), 0) << host.ReadStderr();
    const T_PRINTED printed = ReadPrinted(host.ReadStdout());
    EXPECT_TRUE(IsClean(printed.checker.Report())) << Describe(printed.checker.Report());
    EXPECT_EQ(printed.checker.NextOf(1), uiNext) << "every line, once, in order";
    EXPECT_EQ(printed.uiDeliveries, uiNext);
}
