// `aclhost serve` through its JSON API, as the console's page uses it, over the real plug-in.
#include "tests/support/FreePort.h"
#include "tests/tools/ServedConsole.h"
#include "tests/tools/ToolProcess.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <iterator>
#include <cstdio>
#include <cstdlib>

using nlohmann::json;

namespace {

// Limit for each wait on the host process, on the sender process or on stream data. A wait that
// succeeds returns at once, so a hang shows as a failed expectation instead of blocking the suite.
const std::chrono::seconds kToolTimeout(30);

// A served host on free ports with one channel (101, panel 3 device 5) from a settings file.
class AclhostServe : public ::testing::Test {
protected:
    // The settings file must exist before the console starts, because its path is an argument. The
    // file names no listening port: that comes from --port, so it can reach the file only when the
    // host saves. --save is on for every test of this fixture.
    void SetUp() override
    {
        m_strPort = std::to_string(FindFreePort());
        m_strConfig = m_dir.Write("host.json", R"({"channels": [
            {"id": 101, "name": "Door", "settings": {"UID_AC_LENEL_CH_PANEL": "3", "UID_AC_LENEL_CH_DEVICE": "5"}}]})");
        m_pConsole = std::make_unique<CServedConsole>(
            std::vector<std::string>{"--config", m_strConfig, "--port", m_strPort, "--save"});
        // This is the port of the web page and API, read back from the started console. It is
        // separate from m_strPort, where the plug-in listens for senders.
        m_iHttpPort = m_pConsole->GetHttpPort();
        m_pClient = &m_pConsole->GetClient();
    }

    // Each test of the fixture also checks a clean stop here: SIGTERM must give exit code 0. A
    // test must therefore leave the host running.
    void TearDown() override
    {
        m_pConsole->GetProcess().Signal(SIGTERM);
        EXPECT_EQ(m_pConsole->GetProcess().Wait(kToolTimeout), 0) << m_pConsole->GetProcess().ReadStderr();
    }

    json Get(const std::string& strPath) { return m_pConsole->Get(strPath); }

    // Returns the HTTP status with the parsed answer. A bare post without an Origin header gets
    // 403, so tests that expect a change to be considered go through the console object.
    std::pair<int, json> Change(const std::string& strMethod, const std::string& strPath, const json& jBody)
    {
        return m_pConsole->Change(strMethod, strPath, jBody);
    }

    // Declared ahead of m_pConsole and so destroyed after it: the folder object outlives the
    // console that saves into it.
    CScratchDir m_dir;
    std::string m_strPort;
    std::string m_strConfig;
    int m_iHttpPort = 0;
    // Held by pointer because its arguments, the path and the port, are known only in SetUp.
    std::unique_ptr<CServedConsole> m_pConsole;
    // Borrowed from m_pConsole and valid only as long as that object lives.
    httplib::Client* m_pClient = nullptr;
};

TEST_F(AclhostServe, AppliedSettingsAreStoredAndSavedAndARejectedValueNamesItsRange)
{
    // One request with a bad and a good value: 80 lies under 1024 and is refused, while the sender
    // list is taken. A 422 on this path therefore does not mean that nothing changed.
    auto answer = Change("POST", "/api/source", {{"values", {{"UID_AC_LENEL_LISTENING_PORT", "80"},
                                                             {"UID_AC_LENEL_ALLOWED_SENDERS", "127.0.0.1"}}}});
    EXPECT_EQ(answer.first, 422);
    ASSERT_EQ(answer.second["rejected"].size(), 1u) << answer.second.dump();
    EXPECT_EQ(answer.second["rejected"][0]["uid"], "UID_AC_LENEL_LISTENING_PORT");
    EXPECT_EQ(answer.second["rejected"][0]["value"], "80");
    EXPECT_NE(answer.second["rejected"][0]["accepted"].get<std::string>().find("1024..65535"), std::string::npos);

    // The state is fetched anew, so it shows what the model holds: the old port next to the new
    // sender list.
    json jSource = Get("/api/state")["source"];
    EXPECT_EQ(jSource["UID_AC_LENEL_LISTENING_PORT"], m_strPort);
    EXPECT_EQ(jSource["UID_AC_LENEL_ALLOWED_SENDERS"], "127.0.0.1");
    // The file had no source section at the start. The save adds the applied list and also the
    // port that came from the command line, and keeps the channel's name.
    json jSaved = json::parse(ReadFile(m_strConfig));
    EXPECT_EQ(jSaved["source"]["UID_AC_LENEL_ALLOWED_SENDERS"], "127.0.0.1");
    EXPECT_EQ(jSaved["source"]["UID_AC_LENEL_LISTENING_PORT"], m_strPort);
    EXPECT_EQ(jSaved["channels"][0]["name"], "Door");
}

// The file is the user's until the console changes a setting: starting, a refused change and a
// refused Add leave it byte for byte.
TEST_F(AclhostServe, TheSettingsFileIsWrittenOnlyWhenAChangeIsApplied)
{
    // The text is taken after the start, so the check for "saved" on the next line is what covers
    // the start itself.
    const std::string strWritten = ReadFile(m_strConfig);
    EXPECT_EQ(m_pConsole->GetProcess().ReadStderr().find("saved"), std::string::npos);
    // Three requests that must not write: a port below the range, a channel with panel 0, and a
    // connect while the host is already connected.
    Change("POST", "/api/source", {{"values", {{"UID_AC_LENEL_LISTENING_PORT", "80"}}}});
    Change("POST", "/api/channels", {{"id", "106"}, {"settings", {{"UID_AC_LENEL_CH_PANEL", "0"}}}});
    Change("POST", "/api/connect", json::object());
    EXPECT_EQ(ReadFile(m_strConfig), strWritten);
    // The counterpart: with the same host and file an accepted value is written, so the unchanged
    // file above is not due to saving being off.
    auto applied = Change("POST", "/api/source", {{"values", {{"UID_AC_LENEL_ALLOWED_SENDERS", "127.0.0.1"}}}});
    EXPECT_TRUE(applied.second["ok"].get<bool>()) << applied.second.dump();
    EXPECT_EQ(json::parse(ReadFile(m_strConfig))["source"]["UID_AC_LENEL_ALLOWED_SENDERS"], "127.0.0.1");
}

// A channel added with a refused value would take the lines of the door the default values name.
TEST_F(AclhostServe, AnAddWithARefusedValueAddsNothingAndSaysSo)
{
    // Panel 0 is refused and device 2 is fine, hence exactly one entry in rejected. Unlike a
    // change of the source, an add is all or nothing: the good device value does not create the
    // channel.
    auto refused = Change("POST", "/api/channels",
                          {{"id", "106"}, {"settings", {{"UID_AC_LENEL_CH_PANEL", "0"}, {"UID_AC_LENEL_CH_DEVICE", "2"}}}});
    EXPECT_EQ(refused.first, 422);
    ASSERT_FALSE(refused.second["errors"].empty()) << refused.second.dump();
    EXPECT_EQ(refused.second["errors"][0], "channel 106 was not added") << refused.second.dump();
    ASSERT_EQ(refused.second["rejected"].size(), 1u) << refused.second.dump();
    EXPECT_EQ(refused.second["rejected"][0]["uid"], "UID_AC_LENEL_CH_PANEL");
    EXPECT_EQ(refused.second["state"]["channels"].size(), 1u) << refused.second.dump();
    // A misspelt setting name is refused like a bad value. Otherwise the channel would be created
    // with its default panel and the typing error would go unnoticed.
    auto unknown = Change("POST", "/api/channels", {{"id", "107"}, {"settings", {{"UID_AC_LENEL_CH_PANNEL", "4"}}}});
    EXPECT_EQ(unknown.first, 422);
    EXPECT_EQ(unknown.second["errors"][0], "channel 107 was not added") << unknown.second.dump();
    // A fresh read confirms that neither 106 nor 107 got in. IDs come back as text, though the
    // settings file gives 101 as a number.
    json jChannels = Get("/api/state")["channels"];
    ASSERT_EQ(jChannels.size(), 1u) << jChannels.dump();
    EXPECT_EQ(jChannels[0]["id"], "101");
}

TEST_F(AclhostServe, ARefusedSenderListShowsThePluginsReasonAtItsField)
{
    // An IPv4 prefix has at most 32 bits, so /33 is well formed but out of range.
    auto answer = Change("POST", "/api/source", {{"values", {{"UID_AC_LENEL_ALLOWED_SENDERS", "10.0.0.0/33"}}}});
    EXPECT_EQ(answer.first, 422);
    ASSERT_EQ(answer.second["rejected"].size(), 1u) << answer.second.dump();
    const std::string strShown = answer.second["rejected"][0]["accepted"].get<std::string>();
    EXPECT_NE(strShown.find("entry 1 \"10.0.0.0/33\": prefix length over 32"), std::string::npos) << strShown;
    // The field shows the specific reason, and the general length limit must not appear with it.
    EXPECT_EQ(strShown.find("at most 256 bytes"), std::string::npos) << strShown;
}

TEST_F(AclhostServe, ChannelsAreAddedUpToThePluginsLimitEditedAndDeleted)
{
    // Adds 102 to 116, which is 15 channels; with 101 from the file that makes 16, exactly the
    // limit.
    for (int i = 2; i <= 16; ++i) {
        auto answer = Change("POST", "/api/channels", {{"id", 100 + i}, {"name", "door " + std::to_string(i)}});
        ASSERT_TRUE(answer.second["ok"].get<bool>()) << answer.second.dump();
    }
    // The seventeenth channel is refused as a whole, so its message is looked for in errors and
    // not in rejected.
    auto refused = Change("POST", "/api/channels", {{"id", 200}});
    EXPECT_EQ(refused.first, 422);
    EXPECT_NE(refused.second["errors"].dump().find("no more than 16 channels"), std::string::npos)
        << refused.second.dump();
    // An edit of an existing channel names the refused setting in rejected just as an add does;
    // device 0 is not accepted.
    auto duplicate = Change("POST", "/api/channels/101", {{"values", {{"UID_AC_LENEL_CH_DEVICE", "0"}}}});
    EXPECT_EQ(duplicate.second["rejected"][0]["uid"], "UID_AC_LENEL_CH_DEVICE");

    // 16 channels less this one leaves the 15 expected below, both in the state and in the saved
    // file.
    auto deleted = Change("DELETE", "/api/channels/116", json::object());
    EXPECT_TRUE(deleted.second["ok"].get<bool>()) << deleted.second.dump();
    auto edited = Change("POST", "/api/channels/101", {{"values", {{"UID_AC_LENEL_CH_DEVICE", "9"}}}});
    EXPECT_TRUE(edited.second["ok"].get<bool>()) << edited.second.dump();
    json jChannels = Get("/api/state")["channels"];
    ASSERT_EQ(jChannels.size(), 15u);
    // The edit names the device alone, so the panel must keep the 3 it got from the file.
    EXPECT_EQ(jChannels[0]["settings"]["UID_AC_LENEL_CH_DEVICE"], "9");
    EXPECT_EQ(jChannels[0]["settings"]["UID_AC_LENEL_CH_PANEL"], "3");
    EXPECT_EQ(json::parse(ReadFile(m_strConfig))["channels"].size(), 15u);
}

TEST_F(AclhostServe, EventsArriveOnTheStreamAndDisconnectIsOnTheTimeline)
{
    // The card text holds markup and two raw bytes, 0x01 and 0xFF, which cannot stand as they are
    // in a JSON string.
    std::string strEvents = m_dir.Write("events.txt", "{\"PanelID\":\"3\",\"DeviceID\":\"5\",\"Card\":\"<b>\x01\xff\"}\n");
    CToolProcess peer(ACLPEER_PATH, {"--port", m_strPort, "--file", strEvents});
    // The sender has finished before the stream is opened, so a page that connects late must still
    // get the event.
    ASSERT_EQ(peer.Wait(kToolTimeout), 0) << peer.ReadStderr();

    std::string strStream;
    // The event's own JSON is carried inside a JSON string. Its quotes are therefore escaped once,
    // and the byte 0x01, shown as \x01, arrives with its backslash doubled.
    const std::string strShown = R"(\"Card\":\"<b>\\x01\\xFF\")";
    // A client of its own, because the stream request keeps its connection busy until the receiver
    // ends it.
    httplib::Client stream("127.0.0.1", m_iHttpPort);
    stream.set_read_timeout(kToolTimeout);
    // Data is collected before searching, since the text may be split over two chunks. Returning
    // false cancels the request once the text is there, so the result of Get says nothing useful
    // and is not checked.
    stream.Get("/api/stream", [&](const char* pData, std::size_t uiLen) {
        strStream.append(pData, uiLen);
        return strStream.find(strShown) == std::string::npos;
    });
    EXPECT_NE(strStream.find(strShown), std::string::npos) << strStream;

    auto answer = Change("POST", "/api/disconnect", json::object());
    EXPECT_EQ(answer.second["state"]["status"], "disconnected") << answer.second.dump();
    // The disconnect must be the newest entry, at the back of the timeline.
    EXPECT_EQ(Get("/api/state")["timeline"].back()["event_id"], 3600);
    answer = Change("POST", "/api/connect", json::object());
    EXPECT_EQ(answer.second["state"]["status"], "connected") << answer.second.dump();
}

// A site must see later who changed what: each change from the console is said on standard
// error with the address it came from and both values; a refused one changes nothing to say.
TEST_F(AclhostServe, EveryChangeIsSaidOnStandardErrorWithItsAddressAndBothValues)
{
    Change("POST", "/api/source", {{"values", {{"UID_AC_LENEL_ALLOWED_SENDERS", "127.0.0.1"}}}});
    Change("POST", "/api/source", {{"values", {{"UID_AC_LENEL_LISTENING_PORT", "80"}}}});
    Change("POST", "/api/channels",
           {{"id", "102"},
            {"name", "Gate"},
            {"settings", {{"UID_AC_LENEL_CH_PANEL", "4"}, {"UID_AC_LENEL_CH_DEVICE", "6"}}}});
    Change("POST", "/api/channels/101", {{"values", {{"UID_AC_LENEL_CH_PANEL", "7"}}}});
    Change("DELETE", "/api/channels/102", json::object());
    // Sent last on purpose: once its line has been read below, the lines of the earlier changes
    // are there too.
    Change("POST", "/api/disconnect", json::object());
    const std::string strChange = "aclhost: console change from 127.0.0.1: ";
    // An empty old value is shown as "", while a channel that did not exist before has (none).
    const std::vector<std::string> vSaid = {
        R"(source UID_AC_LENEL_ALLOWED_SENDERS (Allowed Senders): "" -> "127.0.0.1")",
        R"(channel 102 added (ID_AC_LENEL_CH, name "Gate"))",
        R"(channel 102 UID_AC_LENEL_CH_PANEL (Panel ID): (none) -> "4")",
        R"(channel 101 UID_AC_LENEL_CH_PANEL (Panel ID): "3" -> "7")",
        "channel 102 deleted",
        "connection: connected -> disconnected",
    };
    CToolProcess& host = m_pConsole->GetProcess();
    ASSERT_TRUE(host.WaitForStderr(strChange + vSaid.back(), kToolTimeout)) << host.ReadStderr();
    const std::string strErr = host.ReadStderr();
    for (const std::string& strLine : vSaid) {
        // The prefix and the line end are part of the search, so a line with more text after it
        // does not count, and a change said twice fails.
        EXPECT_EQ(CountOccurrences(strErr, strChange + strLine + "\n"), 1) << strLine << " in:\n" << strErr;
    }
    // The refused port 80 must leave no change line for that setting.
    EXPECT_EQ(strErr.find("UID_AC_LENEL_LISTENING_PORT (Listening Port): "), std::string::npos) << strErr;
    Change("POST", "/api/connect", json::object());
}

// serve reads its own standard error for the plug-in's word on who the sender is; what it passes
// on is still every line, the plug-in's (on both descriptors) and its own, in the order said, up
// to the summary at its very end.
TEST(AclhostServeStandardError, StillCarriesEveryLineInOrderWhileTheConsoleNamesTheSender)
{
    // The console starts without a settings file and so without channels, which is why the sizes
    // expected below count from 1.
    const std::string strPort = std::to_string(FindFreePort());
    CServedConsole console({"--port", strPort});
    // --hold keeps the sender connected after its one event, so that the state read further down
    // still shows it.
    CToolProcess sender(ACLPEER_PATH, {"--port", strPort, "--generate", "--count", "1", "--hold"});
    CToolProcess& host = console.GetProcess();
    ASSERT_TRUE(host.WaitForStderr("[LenelReceiver] sender 127.0.0.1 connected\n", kToolTimeout)) << host.ReadStderr();
    std::vector<std::string> vExpected = {"[LenelReceiver] sender 127.0.0.1 connected"};
    for (int i = 102; i <= 116; ++i) {
        auto answer = console.Change("POST", "/api/channels", {{"id", i}});
        ASSERT_TRUE(answer.second["ok"].get<bool>()) << answer.second.dump();
        char sCreated[64];
        // The plug-in prints the ID in hexadecimal and then the new channel count: 102 gives CID
        // 66 and size 1, 116 gives CID 74 and size 15.
        std::snprintf(sCreated, sizeof sCreated, "[MDS Channel]:[1] CID: [%X] Size:[%d]", i, i - 101);
        vExpected.push_back(sCreated);
        vExpected.push_back("aclhost: console change from 127.0.0.1: channel " + std::to_string(i) +
                            " added (ID_AC_LENEL_CH, name \"\")");
    }
    const json jSender = console.Get("/api/state")["sender"];
    EXPECT_EQ(jSender["connected"], true) << jSender.dump();
    EXPECT_EQ(jSender["address"], "127.0.0.1") << jSender.dump();
    EXPECT_EQ(jSender["tls"], false) << jSender.dump();

    host.Signal(SIGTERM);
    // Standard error is read only after the exit, when nothing more can be added to it.
    ASSERT_EQ(host.Wait(kToolTimeout), 0) << host.ReadStderr();
    std::vector<std::string> vSaid;
    for (const std::string& strLine : SplitLines(host.ReadStderr())) {
        const bool bAdded =
            strLine.rfind("aclhost: console change", 0) == 0 && strLine.find(" added (") != std::string::npos;
        // Keeps three kinds of line: the console's adds, the plug-in's sender lines and its
        // channel lines. rfind with position 0 tests for a prefix.
        if (bAdded || strLine.rfind("[LenelReceiver] sender", 0) == 0 || strLine.rfind("[MDS Channel]:[1] ", 0) == 0) {
            vSaid.push_back(strLine);
        }
    }
    // Comparing whole vectors catches a missing line, an extra one and two in the wrong order.
    EXPECT_EQ(vSaid, vExpected) << host.ReadStderr();
    const std::vector<std::string> vAll = SplitLines(host.ReadStderr());
    const auto itSummary = std::find_if(vAll.begin(), vAll.end(), [](const std::string& strLine) {
        return strLine.rfind("aclhost: stopped by SIGTERM: ", 0) == 0;
    });
    // Must stop the test here, because the copy below starts one past this position.
    ASSERT_NE(itSummary, vAll.end()) << host.ReadStderr();
    std::vector<std::string> vAfter;
    std::copy_if(itSummary + 1, vAll.end(), std::back_inserter(vAfter),
                 [](const std::string& strLine) { return strLine.rfind("aclhost:", 0) == 0; });
    // One summary line for each of the 15 added channels, and the last channel's line ends the
    // host's output.
    ASSERT_EQ(vAfter.size(), 15u) << host.ReadStderr();
    EXPECT_EQ(vAfter.back(), "aclhost:   channel 116: 0 deliveries") << host.ReadStderr();
}

TEST_F(AclhostServe, ARequestThatGivesAKeyTwiceIsRefusedAndChangesNothing)
{
    // The body is written as text because a json object cannot hold a key twice. The right Origin
    // is sent, so the refusal is about the body and not about where it came from.
    httplib::Result answer = m_pClient->Post(
        "/api/source", {{"Origin", m_pConsole->GetOrigin()}},
        R"({"values": {"UID_AC_LENEL_ALLOWED_SENDERS": "10.0.0.0/8", "UID_AC_LENEL_ALLOWED_SENDERS": ""}})",
        "application/json");
    // A result without an answer must not be dereferenced.
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 400);
    EXPECT_NE(answer->body.find(R"(key \"UID_AC_LENEL_ALLOWED_SENDERS\" given twice in values)"), std::string::npos)
        << answer->body;
    EXPECT_EQ(Get("/api/state")["source"]["UID_AC_LENEL_ALLOWED_SENDERS"], "");
}

TEST_F(AclhostServe, AChangeFromAnotherOriginOrAnotherHostNameIsRefused)
{
    httplib::Result noOrigin = m_pClient->Post("/api/disconnect", "{}", "application/json");
    ASSERT_TRUE(noOrigin);
    EXPECT_EQ(noOrigin->status, 403);
    httplib::Result otherOrigin =
        m_pClient->Post("/api/disconnect", {{"Origin", "http://evil.example"}}, "{}", "application/json");
    ASSERT_TRUE(otherOrigin);
    EXPECT_EQ(otherOrigin->status, 403);
    // Here even a read is refused: the connection goes to the right address, but the Host header
    // names another host.
    httplib::Result rebound = m_pClient->Get("/api/state", {{"Host", "evil.example:80"}});
    ASSERT_TRUE(rebound);
    EXPECT_EQ(rebound->status, 403);
    // Both refused disconnects had no effect.
    EXPECT_EQ(Get("/api/state")["status"], "connected");
}

// A closed terminal stops serve as SIGTERM does: the console, the model and the summary.
TEST(AclhostServeSignals, SighupStopsItAsSigtermDoes)
{
    CServedConsole console({"--port", std::to_string(FindFreePort())});
    console.GetProcess().Signal(SIGHUP);
    // Exit code 0 shows that the signal is handled, since by default SIGHUP would kill the
    // process.
    EXPECT_EQ(console.GetProcess().Wait(kToolTimeout), 0) << console.GetProcess().ReadStderr();
    EXPECT_NE(console.GetProcess().ReadStderr().find("aclhost: stopped by SIGHUP"), std::string::npos)
        << console.GetProcess().ReadStderr();
}

// serve takes run's short options for the device, the channels and the status lines.
TEST(AclhostServeOptions, ChannelDeviceIDAndStatsApplyAsInRun)
{
    // The device ID is the largest 64-bit value. The channel ID is 2^53 + 1, which a double cannot
    // hold, so any detour through floating point would change it. The part after = is
    // PANEL:DEVICE.
    CServedConsole console({"--port", std::to_string(FindFreePort()), "--device-id", "18446744073709551615",
                            "--channel", "9007199254740993=3:5", "--stats", "1"});
    json jState = console.Get("/api/state");
    EXPECT_EQ(jState["device_id"], 18446744073709551615ull);
    ASSERT_EQ(jState["channels"].size(), 1u) << jState.dump();
    EXPECT_EQ(jState["channels"][0]["id"], "9007199254740993");
    EXPECT_EQ(jState["channels"][0]["settings"]["UID_AC_LENEL_CH_PANEL"], "3");
    EXPECT_EQ(jState["channels"][0]["settings"]["UID_AC_LENEL_CH_DEVICE"], "5");
    EXPECT_TRUE(console.GetProcess().WaitForStderr("aclhost: stats: status connected", kToolTimeout))
        << console.GetProcess().ReadStderr();
    console.GetProcess().Signal(SIGTERM);
    EXPECT_EQ(console.GetProcess().Wait(kToolTimeout), 0);
}

}  // namespace
