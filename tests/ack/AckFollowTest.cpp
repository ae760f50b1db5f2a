// aclpeer --ack --follow against the loaded plug-in: a file that grows, is rotated while it is read
// at full rate and while aclpeer is killed, truncated in place, removed and made again. Every line
// is numbered; each reaches the host once, in order.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/RecordingHost.h"
#include "tests/support/SequenceChecker.h"
#include "tests/support/Wait.h"
#include "tests/tools/ToolProcess.h"

namespace {

const unsigned long long kChannel = 0xAC;
const std::chrono::milliseconds kSenderLimit(60000);

// An acknowledged host, and the file aclpeer follows in a scratch folder with its spool.
class AckFollowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_host.IsCreated());
        m_host.KeepLines();
        ASSERT_TRUE(m_host.AddChannel(kChannel, 3, 5));
        ASSERT_TRUE(m_host.SetSourceSetting("UID_AC_LENEL_DELIVERY", "acknowledged"));
        ASSERT_TRUE(m_host.Start());
    }

    std::vector<std::string> SenderArgs() const
    {
        return {"--port",   std::to_string(m_host.Port()),
                "--ack",    "--spool",
                m_strSpool, "--file",
                m_strFile,  "--follow",
                "--stats",  "0.2"};
    }

    // Appends the next uiCount numbered lines to the file (made if missing), as its writer does.
    void Append(uint32_t uiCount, const std::string& strPath = "")
    {
        std::ofstream file(strPath.empty() ? m_strFile : strPath, std::ios::binary | std::ios::app);
        for (uint32_t i = 0; i < uiCount; ++i) {
            file << CSequenceChecker::MakeLine(1, m_uiNext++);
        }
    }

    void Shell(const std::string& strCommand) const
    {
        ASSERT_EQ(std::system(("cd " + m_dir.GetPath() + " && " + strCommand).c_str()), 0) << strCommand;
    }

    void ExpectAllDelivered(const CToolProcess& sender) const
    {
        ASSERT_TRUE(m_host.WaitForDeliveries(kChannel, m_uiNext)) << sender.ReadStderr();
    }

    // A follower never ends on its own: stopped once the host has confirmed every line, it ends as planned.
    void StopOnceConfirmed(CToolProcess& sender) const
    {
        EXPECT_TRUE(WaitUntil([&] {
            return std::strtoull(ReadFile(m_strSpool + "/confirmed").c_str(), nullptr, 10) >= m_uiNext;
        })) << sender.ReadStderr();
        sender.Signal(SIGTERM);
        EXPECT_EQ(sender.Wait(kSenderLimit), 0) << sender.ReadStderr();
    }

    // Every line written reached the host once, in order, and nothing else did.
    void ExpectEveryLineOnce() const
    {
        const CSequenceChecker::T_REPORT report = m_host.Report(kChannel);
        EXPECT_TRUE(IsClean(report)) << Describe(report);
        EXPECT_EQ(m_host.InOrder(kChannel, 1), m_uiNext) << "every line, once, in order";
        EXPECT_EQ(m_host.Lines(kChannel).size(), m_uiNext);
    }

    CRecordingHost m_host;
    CScratchDir m_dir;
    const std::string m_strSpool = m_dir.GetPath() + "/spool";
    const std::string m_strFile = m_dir.GetPath() + "/events.log";
    uint32_t m_uiNext = 0;
};

}  // namespace

TEST_F(AckFollowTest, AFollowedFileLosesAndRepeatsNoLineThroughGrowthRotationTruncationAndRemoval)
{
    Append(1000);
    CToolProcess sender(ACLPEER_PATH, SenderArgs());
    ExpectAllDelivered(sender);
    EXPECT_TRUE(sender.WaitForStderr("aclpeer: stats: read 1000 line(s), spooled 1000, confirmed 1000; ", kSenderLimit))
        << sender.ReadStderr();
    EXPECT_TRUE(
        sender.WaitForStderr("spool depth 0 line(s) (0 bytes), 0 byte(s) behind the file's end\n", kSenderLimit))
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
        EXPECT_TRUE(sender.WaitForStderr("now holds another file: reading the one it held to its end", kSenderLimit));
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
        ASSERT_TRUE(sender.WaitForStderr("was truncated", kSenderLimit)) << sender.ReadStderr();
        Append(300);
        ExpectAllDelivered(sender);
    }
    {
        SCOPED_TRACE("removed, then made again");
        Shell("rm events.log");
        ASSERT_TRUE(sender.WaitForStderr("is gone", kSenderLimit)) << sender.ReadStderr();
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
        ASSERT_TRUE(m_host.WaitForDeliveries(kChannel, 2000)) << sender.ReadStderr();
        sender.Signal(SIGKILL);
        ASSERT_EQ(sender.Wait(kSenderLimit), 128 + SIGKILL);
    }
    ASSERT_LT(m_host.Lines(kChannel).size(), m_uiNext) << "killed before the end of the file";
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
