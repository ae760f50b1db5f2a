// A burst of a million lines into `aclhost run --json` writing to a file: the output queue fills
// up, and by default the host waits for room instead of dropping, so every line is written in order.
#include "tests/support/FreePort.h"
#include "tests/tools/ToolProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <thread>

namespace {

const std::chrono::minutes kFloodTimeout(15);
const unsigned long long kFloodLines = 1000000;

}  // namespace

TEST(AclhostFlood, EveryLineOfAMillionLineBurstIsWrittenInOrder)
{
    CScratchDir dir;
    std::string strPort = std::to_string(FindFreePort());
    CToolProcess host(ACLHOST_PATH, {"run", ACL_PLUGIN_PATH, "--port", strPort, "--json", "--channel", "101=7:1"});
    ASSERT_TRUE(host.WaitForStderr("listening on port " + strPort, std::chrono::seconds(30))) << host.ReadStderr();
    CToolProcess peer(ACLPEER_PATH, {"--port", strPort, "--generate", "--panels", "7", "--devices", "1", "--count",
                                     std::to_string(kFloodLines), "--rate", "0", "--flood"});
    ASSERT_EQ(peer.Wait(kFloodTimeout), 0) << peer.ReadStderr();
    // The JSON output escapes the quotes of the line it carries.
    std::string strLast = "\\\"Sequence\\\":\\\"" + std::to_string(kFloodLines) + "\\\"";
    auto tEnd = std::chrono::steady_clock::now() + kFloodTimeout;
    while (host.ReadStdoutTail(4096).find(strLast) == std::string::npos && std::chrono::steady_clock::now() < tEnd) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    host.Signal(SIGTERM);
    ASSERT_EQ(host.Wait(std::chrono::seconds(60)), 0) << host.ReadStderr();

    EXPECT_NE(host.ReadStderr().find(", 0 dropped"), std::string::npos) << host.ReadStderr();
    unsigned long long ullExpected = 1;
    for (const std::string& strRecord : SplitLines(host.ReadStdout())) {
        nlohmann::json jRecord = nlohmann::json::parse(strRecord);
        if (jRecord.at("type") != "delivery") {
            continue;
        }
        nlohmann::json jLine = nlohmann::json::parse(jRecord.at("line").get<std::string>());
        ASSERT_EQ(jLine.at("Sequence").get<std::string>(), std::to_string(ullExpected)) << "out of order or lost";
        ++ullExpected;
    }
    EXPECT_EQ(ullExpected - 1, kFloodLines);
}
