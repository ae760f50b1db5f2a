/*
 * Runs "aclhost inspect" as a child process and checks its JSON, its text and its error messages.
 * Each test lets the process end before it reads the output, so it sees the whole of it. A good
 * plug-in gives exit status 0, a module that cannot be loaded gives 2 and a message naming it. The
 * expected pages, defaults and events are spelled out literally and partly by position, so a
 * change to the plug-in's settings or their order has to be followed here.
 */
#include "tests/tools/ToolProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Bounds each wait for a tool that is expected to end by itself, without a signal.
const std::chrono::seconds kToolTimeout(30);

// The pointer refers into jDoc, so it is good only while that document lives unchanged. Null means
// that no page has the id; with duplicates the first one wins.
const json* FindPage(const json& jDoc, const std::string& strPluginID)
{
    for (const json& jPage : jDoc.at("channel_pages")) {
        if (jPage.at("plugin_id") == strPluginID) {
            return &jPage;
        }
    }
    return nullptr;
}

}  // namespace

TEST(AclhostInspect, JsonDescribesListeningPortAndChannelPage)
{
    CToolProcess host(ACLHOST_PATH, {"inspect", ACL_PLUGIN_PATH, "--json"});
    // Fatal, since output of a failed run is not worth parsing; the tool's standard error goes
    // into the failure message instead.
    ASSERT_EQ(host.Wait(kToolTimeout), 0) << host.ReadStderr();
    // Standard output is the document alone: the plug-in's own trace lines must not mix in.
    json jDoc = json::parse(host.ReadStdout());

    // at() throws on a missing key, and GoogleTest reports the exception as a failure of this
    // test, so absent fields need no checks of their own.
    EXPECT_EQ(jDoc.at("schema_version"), 1);
    EXPECT_EQ(jDoc.at("device_info").at("plugin_id"), "ID_AC_LENEL");
    EXPECT_EQ(jDoc.at("category").at("value"), 2);
    // Fatal because the fixed indexes 0 to 7 below need all eight items. Checking by index also
    // pins the order in which the settings appear on the page.
    ASSERT_EQ(jDoc.at("source_page").size(), 8u);
    const json& jPort = jDoc.at("source_page")[0];
    EXPECT_EQ(jPort.at("uid"), "UID_AC_LENEL_LISTENING_PORT");
    EXPECT_EQ(jPort.at("caption"), "Listening Port");
    EXPECT_EQ(jPort.at("kind"), "spin_box");
    EXPECT_EQ(jPort.at("value"), 7000);
    EXPECT_EQ(jPort.at("min"), 1024);
    EXPECT_EQ(jPort.at("max"), 65535);
    EXPECT_EQ(jPort.at("step"), 1);
    const json& jSenders = jDoc.at("source_page")[1];
    EXPECT_EQ(jSenders.at("uid"), "UID_AC_LENEL_ALLOWED_SENDERS");
    EXPECT_EQ(jSenders.at("caption"), "Allowed Senders");
    EXPECT_EQ(jSenders.at("kind"), "line_edit");
    EXPECT_EQ(jSenders.at("max_length"), 256);
    const json& jMode = jDoc.at("source_page")[2];
    EXPECT_EQ(jMode.at("uid"), "UID_AC_LENEL_TLS_MODE");
    EXPECT_EQ(jMode.at("caption"), "Transport Security");
    EXPECT_EQ(jMode.at("kind"), "combo_box");
    const std::vector<std::string> vFiles = {"UID_AC_LENEL_TLS_CERTIFICATE", "UID_AC_LENEL_TLS_PRIVATE_KEY",
                                             "UID_AC_LENEL_TLS_CA", "UID_AC_LENEL_TLS_SENDER_NAMES"};
    // These four items follow the mode at index 2: i = 0 reads item 3 and i = 3 reads item 6, just
    // before the delivery setting at 7.
    for (std::size_t i = 0; i < vFiles.size(); ++i) {
        const json& jItem = jDoc.at("source_page")[3 + i];
        EXPECT_EQ(jItem.at("uid"), vFiles[i]);
        EXPECT_EQ(jItem.at("kind"), "line_edit");
        EXPECT_EQ(jItem.at("max_length"), 256);
    }
    const json& jDelivery = jDoc.at("source_page")[7];
    EXPECT_EQ(jDelivery.at("uid"), "UID_AC_LENEL_DELIVERY");
    EXPECT_EQ(jDelivery.at("caption"), "Delivery");
    EXPECT_EQ(jDelivery.at("kind"), "combo_box");

    const json* pPage = FindPage(jDoc, "ID_AC_LENEL_CH");
    ASSERT_NE(pPage, nullptr);
    const json& jItems = pPage->at("items");
    ASSERT_EQ(jItems.size(), 2u);
    EXPECT_EQ(jItems[0].at("uid"), "UID_AC_LENEL_CH_PANEL");
    EXPECT_EQ(jItems[0].at("caption"), "Panel ID");
    EXPECT_EQ(jItems[1].at("uid"), "UID_AC_LENEL_CH_DEVICE");
    EXPECT_EQ(jItems[1].at("caption"), "Device ID");
    // Panel and device share one range, 1 to 2^30.
    for (const json& jItem : jItems) {
        EXPECT_EQ(jItem.at("min"), 1);
        EXPECT_EQ(jItem.at("max"), 1073741824);
    }
}

TEST(AclhostInspect, JsonListsDefaultsEventsAndRelation)
{
    CToolProcess host(ACLHOST_PATH, {"inspect", ACL_PLUGIN_PATH, "--json"});
    ASSERT_EQ(host.Wait(kToolTimeout), 0) << host.ReadStderr();
    json jDoc = json::parse(host.ReadStdout());

    // The comparison covers the whole array, so a missing, extra or reordered record fails it,
    // while the order of keys inside a record does not matter. Values are strings here: "7000",
    // where the source page carries the number 7000.
    EXPECT_EQ(jDoc.at("default_source_config"),
              json::parse(R"([{"uid":"UID_AC_LENEL_LISTENING_PORT","value":"7000"},
                              {"uid":"UID_AC_LENEL_ALLOWED_SENDERS","value":""},
                              {"uid":"UID_AC_LENEL_TLS_MODE","value":"off"},
                              {"uid":"UID_AC_LENEL_TLS_CERTIFICATE","value":""},
                              {"uid":"UID_AC_LENEL_TLS_PRIVATE_KEY","value":""},
                              {"uid":"UID_AC_LENEL_TLS_CA","value":""},
                              {"uid":"UID_AC_LENEL_TLS_SENDER_NAMES","value":""},
                              {"uid":"UID_AC_LENEL_DELIVERY","value":"plain"}])"));
    EXPECT_EQ(jDoc.at("default_channel_config").at("ID_AC_LENEL_CH"),
              json::parse(R"([{"uid":"UID_AC_LENEL_CH_PANEL","value":"1"},
                              {"uid":"UID_AC_LENEL_CH_DEVICE","value":"1"}])"));
    // The restore event is expected ahead of the lost one, although its number is higher.
    const json& jEvents = jDoc.at("supported_events").at("ID_AC_LENEL");
    ASSERT_EQ(jEvents.size(), 2u);
    EXPECT_EQ(jEvents[0].at("id"), 3601);
    EXPECT_EQ(jEvents[0].at("name"), "CONNECTION_RESTORE");
    EXPECT_EQ(jEvents[1].at("id"), 3600);
    // The channel type must have an entry even though it supports no events: an absent key would
    // throw, only an empty list passes.
    EXPECT_EQ(jDoc.at("supported_events").at("ID_AC_LENEL_CH").size(), 0u);
    ASSERT_EQ(jDoc.at("channel_relation").size(), 1u);
    EXPECT_EQ(jDoc.at("channel_relation")[0].at("max"), 16);
    EXPECT_EQ(jDoc.at("channel_types"), json::parse(R"(["ID_AC_LENEL_CH"])"));
    ASSERT_GE(jDoc.at("filter_profiles").size(), 1u);
    EXPECT_EQ(jDoc.at("filter_profiles")[0].at("plugin_id"), "ID_AC_LENEL_CH");
    // The probe channels that revealed the defaults leave no extra record on the page.
    EXPECT_EQ(jDoc.at("channel_pages").size(), 1u);
}

TEST(AclhostInspect, TextNamesEverySettingWithItsRange)
{
    CToolProcess host(ACLHOST_PATH, {"inspect", ACL_PLUGIN_PATH});
    ASSERT_EQ(host.Wait(kToolTimeout), 0) << host.ReadStderr();
    std::string strOut = host.ReadStdout();
    // One search for the complete phrase ties the caption, kind, value and range to the same
    // setting; separate searches could match different lines.
    EXPECT_NE(strOut.find("UID_AC_LENEL_LISTENING_PORT \"Listening Port\": spin_box, value 7000, range 1024..65535"),
              std::string::npos)
        << strOut;
    EXPECT_NE(strOut.find("UID_AC_LENEL_CH_PANEL \"Panel ID\""), std::string::npos);
    EXPECT_NE(strOut.find("UID_AC_LENEL_CH_DEVICE \"Device ID\""), std::string::npos);
    EXPECT_NE(strOut.find("3601 CONNECTION_RESTORE 3600 CONNECTION_LOST"), std::string::npos);
}

TEST(AclhostInspect, UnloadableLibraryIsAClearFault)
{
    // The name ends like a library but the content is plain text, so the failure comes from
    // loading the file and not from a missing one. Its path must come back in the message.
    CScratchDir dir;
    std::string strNotAModule = dir.Write("not-a-module.so", "plain text");
    CToolProcess host(ACLHOST_PATH, {"inspect", strNotAModule});
    EXPECT_EQ(host.Wait(kToolTimeout), 2);
    EXPECT_NE(host.ReadStderr().find("cannot load plug-in " + strNotAModule), std::string::npos) << host.ReadStderr();
}

// The loader would say only "wrong ELF class"; aclhost names both files and what each is built for.
TEST(AclhostInspect, PluginOfTheOtherArchitectureIsRefusedNamingBoth)
{
#if defined(__x86_64__)
    // The expectation follows the architecture this test is compiled for, which therefore has to
    // be that of the aclhost it runs.
    const std::string strOwn = "x86-64 (64-bit x86)", strOther = "i386 (32-bit x86)";
#else
    const std::string strOwn = "i386 (32-bit x86)", strOther = "x86-64 (64-bit x86)";
#endif
    CToolProcess host(ACLHOST_PATH, {"inspect", ACL_OTHER_ARCHITECTURE_MODULE});
    EXPECT_EQ(host.Wait(kToolTimeout), 2);
    const std::string strError = host.ReadStderr();
    // The macro must be a string literal, as it is joined to its neighbours at compile time. The
    // message is checked in two pieces, which leaves the text between them, where aclhost names
    // itself, open.
    EXPECT_NE(strError.find("cannot load plug-in " ACL_OTHER_ARCHITECTURE_MODULE ": it is built for " + strOther +
                            ", and this aclhost, "),
              std::string::npos)
        << strError;
    EXPECT_NE(strError.find(std::string(", for ") + strOwn + "; a host loads only a plug-in of its own architecture"),
              std::string::npos)
        << strError;
    // The message contains the module's path, so that path must not contain "ELF" either.
    EXPECT_EQ(strError.find("ELF"), std::string::npos) << strError;
}
