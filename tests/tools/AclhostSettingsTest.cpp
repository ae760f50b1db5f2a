/*
 * Runs the built aclhost program on settings files and command lines and judges it by its exit
 * code, its output and the file it saves. A table of bad inputs goes through one test body, which
 * starts validate or run and looks for each expected text on standard error. Further tests check
 * that validate gives every reason in full, and that run with --save rewrites a good file and
 * leaves one with an unknown key alone. Each test starts its own processes, and those that write a
 * file do so in their own scratch folder, so they do not depend on order.
 */
#include "tests/support/FreePort.h"
#include "tests/tools/ToolProcess.h"
#include "tls/TlsTestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>

#include <unistd.h>

using nlohmann::json;

namespace {

// Limit for each wait on a started process; a host that keeps running when it should have exited
// fails the test instead of hanging it.
const std::chrono::seconds kToolTimeout(30);

// A settings file with one channel; the arguments are the texts stored for its settings.
std::string OneChannelConfig(const std::string& strPort, const std::string& strPanel, const std::string& strDevice)
{
    // The values stay text, so that inputs such as "3x" or "65536" reach the host unchanged. The
    // channel ID is fixed at 7, which is what the table's "channel 7" texts refer to.
    json jDoc = {{"device_id", 4},
                 {"source", {{"UID_AC_LENEL_LISTENING_PORT", strPort}}},
                 {"channels",
                  {{{"id", 7},
                    {"settings", {{"UID_AC_LENEL_CH_PANEL", strPanel}, {"UID_AC_LENEL_CH_DEVICE", strDevice}}}}}}};
    return jDoc.dump();
}

// One row of the table. Rows are filled by position, so a field that is added or moved here means
// changing every row.
struct T_REJECTION_CASE {
    // Also becomes the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* sName;
    std::string strConfig;                 // file content; empty: none
    std::vector<std::string> vExtraArgs;   // after the library (and --config)
    bool bRun;                             // `run` instead of `validate`
    // Most refused values give 1, and input the host cannot take as written gives 2; the table
    // below has the exact cases.
    int iExit;
    std::vector<std::string> vMustSay;     // each on standard error
};

// GoogleTest prints a parameter through this operator; without it a failing case would be shown as
// raw bytes.
std::ostream& operator<<(std::ostream& out, const T_REJECTION_CASE& c)
{
    return out << c.sName;
}

// Carries no state of its own: the body gets everything from the row.
class AclhostSettingsRejection : public ::testing::TestWithParam<T_REJECTION_CASE> {};

TEST_P(AclhostSettingsRejection, NamesTheSettingAndExitsBeforeListening)
{
    const T_REJECTION_CASE& c = GetParam();
    CScratchDir dir;
    // The order is the command, the library, the settings file and then the row's own options. A
    // row can thus give both a file and an option that overrides it, as with "7=3:0" over a
    // channel 7 that the file sets to 3 and 5.
    std::vector<std::string> vArgs = {c.bRun ? "run" : "validate", ACL_PLUGIN_PATH};
    // An empty text means that no file is written and no --config is passed; such rows work
    // through their options alone.
    if (!c.strConfig.empty()) {
        vArgs.push_back("--config");
        vArgs.push_back(dir.Write("host.json", c.strConfig));
    }
    vArgs.insert(vArgs.end(), c.vExtraArgs.begin(), c.vExtraArgs.end());
    CToolProcess host(ACLHOST_PATH, vArgs);
    int iExit = host.Wait(kToolTimeout);
    // Not fatal, so that a wrong exit code still lets the missing texts be reported as well.
    EXPECT_EQ(iExit, c.iExit) << host.ReadStderr();
    std::string strErr = host.ReadStderr();
    // Each text must occur somewhere; their order and any further output are not checked.
    for (const std::string& strText : c.vMustSay) {
        EXPECT_NE(strErr.find(strText), std::string::npos) << "missing \"" << strText << "\" in:\n" << strErr;
    }
    // A host that starts properly prints this text, and RunAndSave waits for it. Its absence shows
    // that the refusal came before the port was opened, also for rows using run.
    EXPECT_EQ(strErr.find("listening on port"), std::string::npos) << strErr;
}

// Mutual transport security whose files are not there, and no CA named at all.
const std::string kTlsWithoutFiles = R"({"source":{"UID_AC_LENEL_TLS_MODE":"mutual",
    "UID_AC_LENEL_TLS_CERTIFICATE":"/nonexistent/plugin.pem","UID_AC_LENEL_TLS_PRIVATE_KEY":"/nonexistent/plugin.key"}})";
// Mutual security open to one network, then a second "source" with the port alone.
const std::string kRepeatedSource = R"({"source": {"UID_AC_LENEL_TLS_MODE": "mutual",
    "UID_AC_LENEL_ALLOWED_SENDERS": "10.0.0.0/8"},
    "source": {"UID_AC_LENEL_LISTENING_PORT": "7000"}})";
// Messages name a setting by its identifier and its label together. The rows search for the joined
// form, so a message with only one of the two fails.
const std::string kPortNames = "UID_AC_LENEL_LISTENING_PORT (Listening Port)";
const std::string kPanelNames = "UID_AC_LENEL_CH_PANEL (Panel ID)";
const std::string kDeviceNames = "UID_AC_LENEL_CH_DEVICE (Device ID)";

INSTANTIATE_TEST_SUITE_P(
    Cases, AclhostSettingsRejection,
    ::testing::Values(
        T_REJECTION_CASE{"ValidatePortBelowRange",
                         OneChannelConfig("80", "3", "5"),
                         {},
                         false,
                         1,
                         {kPortNames, "\"80\"", "accepted range 1024..65535"}},
        T_REJECTION_CASE{"ValidatePanelZero",
                         OneChannelConfig("7000", "0", "5"),
                         {},
                         false,
                         1,
                         {"channel 7", kPanelNames, "\"0\"", "accepted range 1..1073741824"}},
        T_REJECTION_CASE{"ValidateReportsEveryRejection",
                         OneChannelConfig("65536", "3", "1073741825"),
                         {},
                         false,
                         1,
                         {kPortNames, "\"65536\"", kDeviceNames, "\"1073741825\""}},
        T_REJECTION_CASE{"ValidateNumberWithTrailingText",
                         OneChannelConfig("7000", "3x", "5"),
                         {},
                         false,
                         1,
                         {kPanelNames, "\"3x\""}},
        T_REJECTION_CASE{"ValidateUnknownSetting",
                         R"({"channels":[{"id":7,"settings":{"UID_AC_LENEL_CH_DOOR":"1"}}]})",
                         {},
                         false,
                         1,
                         {"channel 7", "no setting \"UID_AC_LENEL_CH_DOOR\"", "UID_AC_LENEL_CH_PANEL"}},
        T_REJECTION_CASE{"ValidateMisspeltSettingNamesTheNearest",
                         R"({"channels":[{"id":7,"settings":{"UID_AC_LENEL_CH_PANLE":"1"}}]})",
                         {},
                         false,
                         1,
                         {"channel 7", "\"UID_AC_LENEL_CH_PANLE\"", "did you mean \"UID_AC_LENEL_CH_PANEL\""}},
        T_REJECTION_CASE{"ValidateMisspeltKeysEachNamedWithTheNearest",
                         R"({"sourc":{"UID_AC_LENEL_LISTENING_PORT":"7000"},"chanels":[],
                            "channels":[{"id":7,"nmae":"Door"}]})",
                         {},
                         false,
                         2,
                         {"unknown key \"sourc\" at the top level (did you mean \"source\"?)",
                          "unknown key \"chanels\" at the top level (did you mean \"channels\"?)",
                          "unknown key \"nmae\" in channels[0] (did you mean \"name\"?)"}},
        T_REJECTION_CASE{"RunMisspeltKey",
                         R"({"device_idd":3})",
                         {},
                         true,
                         2,
                         {"unknown key \"device_idd\" at the top level (did you mean \"device_id\"?)"}},
        T_REJECTION_CASE{"ValidateUnknownChannelType",
                         R"({"channels":[{"id":7,"plugin_id":"ID_NOPE"}]})",
                         {},
                         false,
                         1,
                         {"channel 7", "\"ID_NOPE\" is not offered"}},
        T_REJECTION_CASE{"ValidateTooManyChannels",
                         R"({"channels":[{"id":1},{"id":2},{"id":3},{"id":4},{"id":5},{"id":6},{"id":7},{"id":8},
                            {"id":9},{"id":10},{"id":11},{"id":12},{"id":13},{"id":14},{"id":15},{"id":16},
                            {"id":17}]})",
                         {},
                         false,
                         1,
                         {"channel 17", "no more than 16"}},
        T_REJECTION_CASE{"ValidateDuplicateChannel",
                         R"({"channels":[{"id":7},{"id":7}]})",
                         {},
                         false,
                         2,
                         {"channel ID 7 is listed twice"}},
        T_REJECTION_CASE{"ValidateMalformedJson", "{\"device_id\": ", {}, false, 2, {"not valid JSON"}},
        T_REJECTION_CASE{"ValidateZeroByteEndsNothing",
                         std::string("{\"device_id\": 3}\0{\"source\": 1}", 30),
                         {},
                         false,
                         2,
                         {"holds a zero byte at offset 16: a settings file is text"}},
        T_REJECTION_CASE{"ValidateWrongValueType",
                         R"({"source":{"UID_AC_LENEL_LISTENING_PORT":[7000]}})",
                         {},
                         false,
                         2,
                         {"source.UID_AC_LENEL_LISTENING_PORT"}},
        T_REJECTION_CASE{
            "ValidateAllowedSendersNamesEachBadEntry",
            R"({"source":{"UID_AC_LENEL_ALLOWED_SENDERS":"10.0.0.0/33, 010.1.1.1"}})",
            {},
            false,
            1,
            {"UID_AC_LENEL_ALLOWED_SENDERS (Allowed Senders)", "entry 1 \"10.0.0.0/33\": prefix length over 32",
             "entry 2 \"010.1.1.1\": a number with a leading zero"}},
        T_REJECTION_CASE{"RunAllowedSendersNamesTheBadEntry",
                         R"({"source":{"UID_AC_LENEL_ALLOWED_SENDERS":"127.0.0.1, 1.2.3.256"}})",
                         {},
                         true,
                         1,
                         {"entry 2 \"1.2.3.256\": a number over 255", "not started"}},
        T_REJECTION_CASE{"ValidateNamesEveryUnusableTlsFile",
                         kTlsWithoutFiles,
                         {},
                         false,
                         1,
                         {"connect: the plug-in refused Connect",
                          "Certificate File (UID_AC_LENEL_TLS_CERTIFICATE): /nonexistent/plugin.pem does not exist",
                          "Private Key File (UID_AC_LENEL_TLS_PRIVATE_KEY): /nonexistent/plugin.key does not exist",
                          "Sender CA File (UID_AC_LENEL_TLS_CA): not set"}},
        T_REJECTION_CASE{
            "RunSaysWhyConnectWasRefused",
            kTlsWithoutFiles,
            {},
            true,
            2,
            {"the plug-in refused Connect: Certificate File (UID_AC_LENEL_TLS_CERTIFICATE): /nonexistent/plugin.pem "
             "does not exist"}},
        T_REJECTION_CASE{"RunPortOption",
                         "",
                         {"--port", "80"},
                         true,
                         1,
                         {kPortNames, "\"80\"", "accepted range 1024..65535", "not started"}},
        T_REJECTION_CASE{"RunChannelOptionPanelZero",
                         "",
                         {"--port", "7000", "--channel", "5=0:1"},
                         true,
                         1,
                         {"channel 5", kPanelNames, "\"0\"", "accepted range 1..1073741824"}},
        T_REJECTION_CASE{"RunChannelOptionSyntax",
                         "",
                         {"--channel", "5:1:1"},
                         true,
                         2,
                         {"--channel 5:1:1", "expected ID=PANEL:DEVICE"}},
        T_REJECTION_CASE{"RunConfigOverriddenBadly",
                         OneChannelConfig("7000", "3", "5"),
                         {"--channel", "7=3:0"},
                         true,
                         1,
                         {"channel 7", kDeviceNames, "\"0\""}},
        T_REJECTION_CASE{"RunConfigFolderIsNamed", "", {"--config", "/tmp"}, true, 2, {"config /tmp: is a folder\n"}},
        T_REJECTION_CASE{
            "ValidateConfigFolderIsNamed", "", {"--config", "/tmp"}, false, 2, {"config /tmp: is a folder\n"}},
        T_REJECTION_CASE{"ValidateMissingConfig",
                         "",
                         {"--config", "/nonexistent/host.json"},
                         false,
                         2,
                         {"config /nonexistent/host.json: does not exist\n"}},
        T_REJECTION_CASE{"RunMissingConfig",
                         "",
                         {"--config", "/nonexistent/host.json"},
                         true,
                         2,
                         {"config /nonexistent/host.json: does not exist\n"}},
        T_REJECTION_CASE{"ValidateRepeatedSourceWouldSwitchSecurityOff",
                         kRepeatedSource,
                         {},
                         false,
                         2,
                         {"key \"source\" given twice at the top level (line 1, column 2 and line 3, column 5)"}},
        T_REJECTION_CASE{"RunRepeatedSourceWouldSwitchSecurityOff",
                         kRepeatedSource,
                         {},
                         true,
                         2,
                         {"key \"source\" given twice at the top level (line 1, column 2 and line 3, column 5)"}},
        T_REJECTION_CASE{"ValidateRepeatedKeyAtEveryLevel",
                         R"({"device_id": 3, "device_id": 4, "source": {"UID_AC_LENEL_LISTENING_PORT": "7000",
                            "UID_AC_LENEL_LISTENING_PORT": "7001"}, "channels": [{"id": 7, "name": "A", "name": "B",
                            "settings": {"UID_AC_LENEL_CH_PANEL": "1", "UID_AC_LENEL_CH_PA\u004eEL": "2"}}]})",
                         {},
                         false,
                         2,
                         {"key \"device_id\" given twice at the top level (line 1, column 2 and line 1, column 18)",
                          "key \"UID_AC_LENEL_LISTENING_PORT\" given twice in source (line 1, column 45 and line 2, "
                          "column 29)",
                          "key \"name\" given twice in channels[0] (line 2, column 92 and line 2, column 105)",
                          "key \"UID_AC_LENEL_CH_PANEL\" given twice in channels[0].settings (line 3, column 42 and "
                          "line 3, column 72)"}},
        T_REJECTION_CASE{"RunSaveWithoutConfig", "", {"--save"}, true, 2, {"--save needs --config"}},
        T_REJECTION_CASE{
            "RunNegativeDeviceID", "", {"--device-id", "-5"}, true, 2, {"--device-id", "must not be negative"}},
        T_REJECTION_CASE{"RunUnknownOption", "", {"--prot", "7000"}, true, 2, {"--prot"}}),
    [](const ::testing::TestParamInfo<T_REJECTION_CASE>& info) { return std::string(info.param.sName); });

TEST(AclhostValidate, AcceptsTheSampleConfiguration)
{
    // The path is joined by the compiler from two literals, so ACL_EXAMPLES_DIR has to be defined
    // as a quoted string.
    CToolProcess host(ACLHOST_PATH, {"validate", ACL_PLUGIN_PATH, "--config", ACL_EXAMPLES_DIR "/host-config.json"});
    ASSERT_EQ(host.Wait(kToolTimeout), 0) << host.ReadStderr();
    // The verdict is on standard output, while the reasons for a refusal go to standard error.
    EXPECT_NE(host.ReadStdout().find("all settings accepted"), std::string::npos) << host.ReadStdout();
}

// Counts occurrences, overlapping ones included.
std::size_t CountOf(const std::string& strText, const std::string& strPart)
{
    std::size_t uiCount = 0;
    // The search goes on one character after each hit, not after its end: "aa" is found twice in
    // "aaa". An empty part still ends, because find gives npos once the start is past the end of
    // the text.
    for (std::size_t uiAt = strText.find(strPart); uiAt != std::string::npos; uiAt = strText.find(strPart, uiAt + 1)) {
        ++uiCount;
    }
    return uiCount;
}

// Reasons longer than the plug-in's 256-byte message: eight bad sender entries, three long paths.
TEST(AclhostValidate, SaysEveryReasonInFullAndEachOnce)
{
    // The folder name has 77 characters. With the three file names added, the paths alone take 88
    // + 88 + 84 = 260 characters, already more than 256 before any label or reason.
    const std::string strDir = "/nonexistent/a/folder/deep/enough/to/make/the/reasons/longer/than/the/message";
    // Both kinds of refusal are set off in one run: a setting with eight bad entries and a
    // connection with three unusable files.
    const json jConfig = {
        {"source",
         {{"UID_AC_LENEL_ALLOWED_SENDERS", "10.0.0.x, 10.0.0.y, 10.0.0.z, 300.1.1.1, 1.2.3.4/40, 010.1.1.1, 1.2.3.256, a.b"},
          {"UID_AC_LENEL_TLS_MODE", "mutual"},
          {"UID_AC_LENEL_TLS_CERTIFICATE", strDir + "/plugin.pem"},
          {"UID_AC_LENEL_TLS_PRIVATE_KEY", strDir + "/plugin.key"},
          {"UID_AC_LENEL_TLS_CA", strDir + "/ca.pem"}}}};
    CScratchDir dir;
    CToolProcess host(ACLHOST_PATH, {"validate", ACL_PLUGIN_PATH, "--config", dir.Write("host.json", jConfig.dump())});
    // One run with many reasons still ends with the plain 1 for refused settings; the code is not
    // a count.
    EXPECT_EQ(host.Wait(kToolTimeout), 1) << host.ReadStderr();
    const std::string strErr = host.ReadStderr();
    // The first and the eighth entry are looked for, and the first and the last file, since a cut
    // text would lose the later ones.
    for (const std::string& strReason :
         {std::string("entry 1 \"10.0.0.x\": not an IPv4 address"), std::string("entry 8 \"a.b\": not an IPv4 address"),
          "Certificate File (UID_AC_LENEL_TLS_CERTIFICATE): " + strDir,
          "Sender CA File (UID_AC_LENEL_TLS_CA): " + strDir + "/ca.pem does not exist"}) {
        // Exactly one: none means the reason was cut off, and two means it was given both in a
        // short and in a full form.
        EXPECT_EQ(CountOf(strErr, strReason), 1u) << strReason << " in:\n" << strErr;
    }
    // No list may end in a note that further reasons were left out.
    EXPECT_EQ(CountOf(strErr, " more)"), 0u) << strErr;
}

// Three unusable files give one refused Connect, and three problems to mend.
TEST(AclhostValidate, CountsEveryReasonOfARefusedConnect)
{
    CScratchDir dir;
    CToolProcess host(ACLHOST_PATH, {"validate", ACL_PLUGIN_PATH, "--config", dir.Write("host.json", kTlsWithoutFiles)});
    EXPECT_EQ(host.Wait(kToolTimeout), 1) << host.ReadStderr();
    // The certificate and the key do not exist and the CA is not set, which makes three. Counting
    // refused calls instead would give 1.
    EXPECT_NE(host.ReadStdout().find(": 3 problem(s)"), std::string::npos) << host.ReadStdout();
}

TEST(AclhostValidate, ASettingsFileThatCannotBeReadSaysTheSystemsReason)
{
    CScratchDir dir;
    const std::string strLoop = dir.GetPath() + "/loop.json";
    // A link that points to itself exists but cannot be opened, whatever rights the user running
    // the test has. If creating it failed, the path would merely be missing and the host would
    // give a different reason, so the test stops here.
    ASSERT_EQ(symlink(strLoop.c_str(), strLoop.c_str()), 0);
    CToolProcess host(ACLHOST_PATH, {"validate", ACL_PLUGIN_PATH, "--config", strLoop});
    EXPECT_EQ(host.Wait(kToolTimeout), 2) << host.ReadStderr();
    // The end of the line is the system's own text for this error, which tells it apart from a
    // missing file or a folder.
    EXPECT_NE(host.ReadStderr().find("config " + strLoop + ": cannot be read: Too many levels of symbolic links\n"),
              std::string::npos)
        << host.ReadStderr();
}

// Runs the host with a file and --save until it listens, then stops it; returns the saved file.
std::string RunAndSave(const std::string& strConfig, const std::vector<std::string>& vOverrides)
{
    // The overrides follow the file's path, so they take effect on top of what the file says.
    std::vector<std::string> vArgs = {"run", ACL_PLUGIN_PATH, "--config", strConfig, "--save"};
    vArgs.insert(vArgs.end(), vOverrides.begin(), vOverrides.end());
    CToolProcess host(ACLHOST_PATH, vArgs);
    // The non-fatal form is needed because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(host.WaitForStderr("listening on port", kToolTimeout)) << host.ReadStderr();
    // Sent only after the host has said that it listens, so the signal cannot cut the start short.
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(kToolTimeout), 0) << host.ReadStderr();
    // Read after the exit, when the host can no longer be writing the file.
    return ReadFile(strConfig);
}

TEST(AclhostSave, WritesTheEffectiveSettingsInTheModelsOrder)
{
    CScratchDir dir;
    // The host really listens in this test, so it needs a port that is free and not a fixed
    // number.
    std::string strPort = std::to_string(FindFreePort());
    // Device before panel and a leading zero: the saved file shows what the model holds.
    std::string strConfig = dir.Write("host.json", json{{"device_id", 3},
                                                        {"source", {{"UID_AC_LENEL_LISTENING_PORT", strPort}}},
                                                        {"channels",
                                                         {{{"id", 11},
                                                           {"name", "Door"},
                                                           {"settings",
                                                            {{"UID_AC_LENEL_CH_DEVICE", "4"},
                                                             {"UID_AC_LENEL_CH_PANEL", "09"}}}}}}}
                                                      .dump());
    // Two overrides: device ID 8 replaces the file's 3, and 12=2:3 adds channel 12 with panel 2
    // and device 3 after channel 11.
    std::string strSaved = RunAndSave(strConfig, {"--device-id", "8", "--channel", "12=2:3"});
    json jSaved = json::parse(strSaved);

    // Settings missing from the input appear with their defaults, such as "off" and "plain". The
    // panel "09" comes back as "9", and channel 12, which was given no name, has no name key.
    json jExpected = json::parse(R"({"device_id": 8,
        "source": {"UID_AC_LENEL_LISTENING_PORT": ")" + strPort + R"(", "UID_AC_LENEL_ALLOWED_SENDERS": "",
                   "UID_AC_LENEL_TLS_MODE": "off", "UID_AC_LENEL_TLS_CERTIFICATE": "",
                   "UID_AC_LENEL_TLS_PRIVATE_KEY": "", "UID_AC_LENEL_TLS_CA": "", "UID_AC_LENEL_TLS_SENDER_NAMES": "",
                   "UID_AC_LENEL_DELIVERY": "plain"},
        "channels": [
          {"id": 11, "name": "Door", "plugin_id": "ID_AC_LENEL_CH",
           "settings": {"UID_AC_LENEL_CH_PANEL": "9", "UID_AC_LENEL_CH_DEVICE": "4"}},
          {"id": 12, "plugin_id": "ID_AC_LENEL_CH",
           "settings": {"UID_AC_LENEL_CH_PANEL": "2", "UID_AC_LENEL_CH_DEVICE": "3"}}]})");
    // This type sorts the keys of an object, so the comparison covers content and the order of
    // channels but not the order of settings.
    EXPECT_EQ(jSaved, jExpected);
    // Parsed again with a type that keeps the order in the file. With the sorting type DEVICE
    // would come ahead of PANEL whatever was written.
    std::string strChannel = nlohmann::ordered_json::parse(strSaved).at("channels")[0].at("settings").dump();
    // Compares positions; the equality above has already shown that both names are present.
    EXPECT_LT(strChannel.find("PANEL"), strChannel.find("DEVICE")) << strChannel;
}

TEST(AclhostSave, SavedFileValidatesAndSavesAgainUnchanged)
{
    CScratchDir dir;
    std::string strPort = std::to_string(FindFreePort());
    // Works on a copy, because --save rewrites the file it is given and the sample must stay as it
    // is.
    std::string strConfig = dir.Write("host.json", ReadFile(ACL_EXAMPLES_DIR "/host-config.json"));
    // The sample's port is replaced by a free one. The save stores it, so the second run can do
    // without an override.
    std::string strFirst = RunAndSave(strConfig, {"--port", strPort});

    // The saved file must be accepted as input as well, not just look right.
    CToolProcess validate(ACLHOST_PATH, {"validate", ACL_PLUGIN_PATH, "--config", strConfig});
    EXPECT_EQ(validate.Wait(kToolTimeout), 0) << validate.ReadStderr();
    std::string strSecond = RunAndSave(strConfig, {});
    // Compares the text itself, so a changed order of keys or different spacing would fail too.
    EXPECT_EQ(strSecond, strFirst);
    // Guards against two equal files that have both lost channels: the sample has four.
    EXPECT_EQ(json::parse(strFirst).at("channels").size(), 4u);
}

// A key the host does not know must never be dropped by rewriting the file.
TEST(AclhostSave, LeavesAFileWithAnUnknownKeyAsItWas)
{
    CScratchDir dir;
    // The text is valid JSON with a good source section, so the misspelt "chanels" is the one
    // reason to refuse it. The fixed port 7000 does no harm, as the host stops before it listens.
    const std::string strContent = R"({"source":{"UID_AC_LENEL_LISTENING_PORT":"7000"},"chanels":[{"id":1}]})";
    std::string strConfig = dir.Write("host.json", strContent);
    CToolProcess host(ACLHOST_PATH, {"run", ACL_PLUGIN_PATH, "--config", strConfig, "--save"});
    // The host must exit by itself: no signal is sent, and one that started would run into the
    // time limit.
    EXPECT_EQ(host.Wait(kToolTimeout), 2) << host.ReadStderr();
    EXPECT_NE(host.ReadStderr().find("\"chanels\""), std::string::npos) << host.ReadStderr();
    // The same text to the byte, although --save was given.
    EXPECT_EQ(ReadFile(strConfig), strContent);
}

}  // namespace

// validate names the CAs whose senders are not checked for revocation: a file with lists for some
// CAs only is refused, naming the others; a file without any list is accepted with a line naming
// every CA in it.
TEST(AclhostValidate, NamesTheCAsWhoseSendersAreNotCheckedForRevocation)
{
    // One shared set of certificates and keys; whether it is ready has to be checked before any
    // path is taken from it.
    const CTlsTestFiles& files = CTlsTestFiles::Instance();
    ASSERT_TRUE(files.IsReady());
    const struct {
        const char* sCA;
        // Only the partly covered file is refused. Having no list at all is accepted with a
        // notice, so the code alone does not show whether senders are checked.
        int iExit;
        // Null means that standard error must not mention revocation at all.
        const char* sSaid;
    } vCases[] = {
        {"chain-partial-crl.pem", 1, "Sender CA File (UID_AC_LENEL_TLS_CA): holds revocation lists but none for "
                                     "\"CN=Sub-CA\""},
        {"ca.pem", 0, "Sender CA File (UID_AC_LENEL_TLS_CA): no revocation list, so the senders of \"CN=Test-CA\" are "
                      "not checked for revocation"},
        {"chain-crl.pem", 0, nullptr},
    };
    for (const auto& c : vCases) {
        CScratchDir dir;
        // Certificate and key are real files and the same in each round, so the CA file is the one
        // thing that differs and that can cause the outcome.
        const json jDoc = {{"source",
                            {{"UID_AC_LENEL_TLS_MODE", "mutual"},
                             {"UID_AC_LENEL_TLS_CERTIFICATE", files.Path("plugin.pem")},
                             {"UID_AC_LENEL_TLS_PRIVATE_KEY", files.Path("plugin.key")},
                             {"UID_AC_LENEL_TLS_CA", files.Path(c.sCA)}}}};
        CToolProcess host(ACLHOST_PATH, {"validate", ACL_PLUGIN_PATH, "--config", dir.Write("host.json", jDoc.dump())});
        // The CA file's name goes into each message, since all three rounds run in one test and a
        // failure would not show which it was.
        EXPECT_EQ(host.Wait(kToolTimeout), c.iExit) << c.sCA << "\n" << host.ReadStderr();
        if (c.sSaid != nullptr) {
            EXPECT_NE(host.ReadStderr().find(c.sSaid), std::string::npos) << c.sCA << "\n" << host.ReadStderr();
        } else {
            // With a list for each CA there is nothing to tell, so even the bare word counts as a
            // failure.
            EXPECT_EQ(host.ReadStderr().find("revocation"), std::string::npos) << c.sCA << "\n" << host.ReadStderr();
        }
    }
}
