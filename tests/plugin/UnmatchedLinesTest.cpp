// Lines that matched no channel are counted once a minute; what is still held back when the
// model disconnects is said then, so that a short burst is never under-reported.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/RecordingHost.h"
#include "tests/support/TestPeer.h"

TEST(PluginUnmatchedLines, TheCountHeldBackIsSaidWhenTheModelDisconnects)
{
    CRecordingHost host;
    ASSERT_TRUE(host.IsCreated());
    ASSERT_TRUE(host.AddChannel(1, 3, 5));
    ASSERT_TRUE(host.Start());
    testing::internal::CaptureStderr();
    CTestPeer peer;
    ASSERT_TRUE(peer.Connect(host.Port()));
    ASSERT_TRUE(peer.SendLines(1));
    ASSERT_TRUE(peer.SendLines(10, 9, 9));
    ASSERT_TRUE(peer.SendLines(1));
    EXPECT_TRUE(host.WaitForDeliveries(1, 2));  // the last line came after the ten
    EXPECT_TRUE(host.Stop());
    const std::string strErr = testing::internal::GetCapturedStderr();
    EXPECT_NE(strErr.find("] 1 line matched no channel; the last read as panel 9, device 9\n"), std::string::npos)
        << strErr;
    EXPECT_NE(strErr.find("] 9 lines matched no channel in the last 0 s; the last read as panel 9, device 9\n"),
              std::string::npos)
        << strErr;
}
