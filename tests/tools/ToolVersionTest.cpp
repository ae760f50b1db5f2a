#include "tests/tools/ToolProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

const std::chrono::seconds kToolTimeout(30);

struct T_TOOL {
    const char* sName;
    const char* sPath;
};
const T_TOOL TOOLS[] = {{"aclhost", ACLHOST_PATH}, {"aclpeer", ACLPEER_PATH}};

std::string ReportedPluginVersion()
{
    CToolProcess host(ACLHOST_PATH, {"inspect", ACL_PLUGIN_PATH, "--json"});
    EXPECT_EQ(host.Wait(kToolTimeout), 0) << host.ReadStderr();
    return nlohmann::json::parse(host.ReadStdout()).at("device_info").at("version").get<std::string>();
}

}  // namespace

// The tools and the plug-in are released together, so each tool prints the version the plug-in
// reports in its device information.
TEST(ToolVersion, EachToolPrintsThePluginsVersion)
{
    const std::string strVersion = ReportedPluginVersion();
    ASSERT_FALSE(strVersion.empty());
    for (const T_TOOL& tool : TOOLS) {
        CToolProcess process(tool.sPath, {"--version"});
        ASSERT_EQ(process.Wait(kToolTimeout), 0) << tool.sName << ": " << process.ReadStderr();
        EXPECT_EQ(process.ReadStdout(), std::string(tool.sName) + " " + strVersion + "\n");
    }
}
