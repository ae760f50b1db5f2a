// Internal: the scene of the --follow tests: an acknowledged host of the loaded plug-in and the
// file aclpeer follows, in a scratch folder with its spool; every line is numbered.
#ifndef TESTS_ACK_ACK_FOLLOW_SCENE_H
#define TESTS_ACK_ACK_FOLLOW_SCENE_H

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

static const unsigned long long kFollowChannel = 0xAC;
static const std::chrono::milliseconds kFollowLimit(60000);

// An acknowledged host, and the file aclpeer follows in a scratch folder with its spool.
class AckFollowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_host.IsCreated());
        m_host.KeepLines();
        ASSERT_TRUE(m_host.AddChannel(kFollowChannel, 3, 5));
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
        ASSERT_TRUE(m_host.WaitForDeliveries(kFollowChannel, m_uiNext)) << sender.ReadStderr();
    }

    // A follower never ends on its own: stopped once the host has confirmed every line, it ends as planned.
    void StopOnceConfirmed(CToolProcess& sender) const
    {
        EXPECT_TRUE(WaitUntil([&] {
            return std::strtoull(ReadFile(m_strSpool + "/confirmed").c_str(), nullptr, 10) >= m_uiNext;
        })) << sender.ReadStderr();
        sender.Signal(SIGTERM);
        EXPECT_EQ(sender.Wait(kFollowLimit), 0) << sender.ReadStderr();
    }

    // Every line written reached the host once, in order, and nothing else did.
    void ExpectEveryLineOnce() const
    {
        const CSequenceChecker::T_REPORT report = m_host.Report(kFollowChannel);
        EXPECT_TRUE(IsClean(report)) << Describe(report);
        EXPECT_EQ(m_host.InOrder(kFollowChannel, 1), m_uiNext) << "every line, once, in order";
        EXPECT_EQ(m_host.Lines(kFollowChannel).size(), m_uiNext);
    }

    CRecordingHost m_host;
    CScratchDir m_dir;
    const std::string m_strSpool = m_dir.GetPath() + "/spool";
    const std::string m_strFile = m_dir.GetPath() + "/events.log";
    uint32_t m_uiNext = 0;
};

#endif
