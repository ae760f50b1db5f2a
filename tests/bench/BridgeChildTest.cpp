// A program of a bridge row is ended on every path, and its port is one nobody else is handed.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/BridgeChild.h"
#include "bench/ReservedPort.h"
#include "tests/support/FreePort.h"

namespace {

// The program never listens, so the whole bound is waited out.
const int kStartTimeoutMS = 2000;

bool IsGone(pid_t iPid)
{
    return kill(iPid, 0) != 0 && errno == ESRCH;
}

std::string ScratchFile(const char* sName)
{
    return std::string("/tmp/acl-bridge-child-") + std::to_string(getpid()) + "-" + sName;
}

}  // namespace

TEST(BridgeChild, AProgramThatNeverListensIsEnded)
{
    CBridgeChild child;
    std::string strError;
    const uint16_t usPort = static_cast<uint16_t>(FindFreePort());
    ASSERT_TRUE(child.Start({"/bin/sleep", "1000"}, {}, "/dev/null", ScratchFile("err"), strError)) << strError;
    const pid_t iPid = child.Pid();
    ASSERT_GT(iPid, 0);
    EXPECT_FALSE(child.WaitListening(usPort, kStartTimeoutMS, strError));
    EXPECT_NE(strError.find("did not listen on port " + std::to_string(usPort)), std::string::npos) << strError;
    EXPECT_EQ(child.Pid(), -1);
    EXPECT_TRUE(IsGone(iPid));
    std::remove(ScratchFile("err").c_str());
}

TEST(BridgeChild, AProgramThatExitsFirstSaysWhatItWrote)
{
    CBridgeChild child;
    std::string strError;
    ASSERT_TRUE(child.Start({"/bin/sh", "-c", "echo no such port >&2"}, {}, "/dev/null", ScratchFile("err"), strError));
    EXPECT_FALSE(child.WaitListening(static_cast<uint16_t>(FindFreePort()), 30000, strError));
    EXPECT_NE(strError.find("exited before it listened"), std::string::npos) << strError;
    EXPECT_NE(strError.find("no such port"), std::string::npos) << strError;
    std::remove(ScratchFile("err").c_str());
}

TEST(BridgeChild, TheDestructorEndsAProgramStillRunning)
{
    pid_t iPid = -1;
    {
        CBridgeChild child;
        std::string strError;
        ASSERT_TRUE(child.Start({"/bin/sleep", "1000"}, {}, "/dev/null", "/dev/null", strError));
        iPid = child.Pid();
    }
    EXPECT_TRUE(IsGone(iPid));
}

// Port 0 and outgoing connections are served from the ephemeral range, so a port outside it,
// locked by the run that holds it, cannot be raced for.
TEST(ReservedPort, IsOutsideTheEphemeralRangeAndHandedOutOnce)
{
    unsigned uiLow = 0, uiHigh = 0;
    std::ifstream("/proc/sys/net/ipv4/ip_local_port_range") >> uiLow >> uiHigh;
    const CReservedPort first;
    const CReservedPort second;
    ASSERT_NE(first.Port(), 0);
    ASSERT_NE(second.Port(), 0);
    EXPECT_NE(first.Port(), second.Port());
    for (const uint16_t usPort : {first.Port(), second.Port()}) {
        EXPECT_TRUE(usPort < uiLow || usPort > uiHigh) << usPort;
    }
}
