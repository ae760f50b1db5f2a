// Which channels an event line reaches, on the path every received line takes: the model base's
// DataCallback into the Lenel model's distribution, with channels and their settings stored
// through the host interface.
#include "MetadataModel3rdParty/MetadataModelACLenel/MetadataModelACLenel.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "MetadataModelBase/PluginText.h"
#include "tests/support/CallbackRecorder.h"

namespace {

const unsigned long long kDeviceID = 0xD0;
const char* const kPanel = Lenel::SettingID(Lenel::eChannelPanel);
const char* const kDevice = Lenel::SettingID(Lenel::eChannelDevice);

typedef std::vector<std::pair<std::string, std::string> > ConfigList;

// A model with a recording host and no connection: lines go in where the receiver hands them.
class CDistributionHost {
public:
    CDistributionHost() : m_recorder(kDeviceID)
    {
        m_recorder.KeepLines();
        m_model.SetDeviceID(kDeviceID);
        m_model.RegisterMetadataCallbackFunc(&CCallbackRecorder::OnMetadata, &m_recorder);
    }

    // The assertion below ends only this function, not the calling test, which goes on and then
    // fails on the channels it expects.
    void AddChannel(unsigned long long ullChID, const ConfigList& vConfig)
    {
        TPluginID pluginID;
        CopyText(pluginID.sPluginID, Lenel::kChannelPluginID);
        ASSERT_TRUE(m_model.AddChannel(kDeviceID, ullChID, &pluginID));
        std::vector<TPluginUIConfig> vRecords(vConfig.size());
        for (std::size_t i = 0; i < vConfig.size(); ++i) {
            CopyText(vRecords[i].sPluginID, vConfig[i].first);
            CopyText(vRecords[i].sValue, vConfig[i].second);
        }
        // The result is not checked, because kChannelCases also passes an empty list and values
        // that the model refuses.
        m_model.SetChannelConfigList(ullChID, vRecords.data(), static_cast<unsigned int>(vRecords.size()));
    }

    // The channels the line reached, in the order of the calls.
    std::vector<unsigned long long> Deliver(const std::string& strLine)
    {
        // The recorder keeps everything since the host was built, so the count before the call
        // marks where this line's deliveries begin. Reading them right after DataCallback relies
        // on the delivery being finished when it returns.
        const std::size_t uiBefore = m_recorder.KeptDeliveries().size();
        CMetadataModelBase1::DataCallback(strLine.c_str(), static_cast<int>(strLine.size()), &m_model);
        const std::vector<CCallbackRecorder::T_DELIVERY> vAll = m_recorder.KeptDeliveries();
        std::vector<unsigned long long> vChannels;
        for (std::size_t i = uiBefore; i < vAll.size(); ++i) {
            // A channel gets the whole line as it came in, not just the matched part. Comparing
            // strings by their full length also covers lines with a zero byte inside.
            EXPECT_EQ(vAll[i].strText, strLine);
            EXPECT_EQ(vAll[i].iLen, static_cast<int>(strLine.size()));
            vChannels.push_back(vAll[i].ullChID);
        }
        return vChannels;
    }

    CMetadataModelACLenel m_model;
    CCallbackRecorder m_recorder;
};

typedef std::vector<unsigned long long> Channels;

// One line and the channels it must reach, in order; an empty list means that it reaches none.
struct KeyCase {
    const char* szName;
    std::string strLine;
    Channels vExpected;
};

// Channels named after the panel and device they are set for.
const unsigned long long k35 = 0x35;
const unsigned long long k36 = 0x36;
const unsigned long long k45 = 0x45;
const unsigned long long k95 = 0x95;

// A key counts only as the exact text "PanelID":" with both quotes, so SubPanelID does not match,
// and the first occurrence wins even inside another value. The value runs to the next quote, with
// a backslash having no effect: 3\"4 ends after the backslash and reads as 3. Of the value only
// the leading number counts, so " +03ab" is 3 and "5x" is 5. The lengths of 31 are needed because
// a string built from the bare literal would end at the zero byte.
const KeyCase kKeyCases[] = {
    {"QuotedValues", R"({"PanelID":"3","DeviceID":"5"})", {k35}},
    {"DeviceKeyDecidesToo", R"({"PanelID":"3","DeviceID":"6"})", {k36}},
    {"DeviceKeyFirst", R"({"DeviceID":"5","PanelID":"4"})", {k45}},
    {"MissingKey", R"({"DeviceID":"5"})", {}},
    {"BlankAfterColon", R"({"PanelID": "3","DeviceID":"5"})", {}},
    {"BlankBeforeColon", R"({"PanelID" :"3","DeviceID":"5"})", {}},
    {"BareNumber", R"({"PanelID":3,"DeviceID":"5"})", {}},
    {"OtherCase", R"({"panelid":"3","DeviceID":"5"})", {}},
    {"FirstOccurrenceWins", R"({"PanelID":"3","PanelID":"4","DeviceID":"5"})", {k35}},
    {"PatternInsideAnotherValue", R"({"Note":"see "PanelID":"9" below","PanelID":"3","DeviceID":"5"})", {k95}},
    {"BackslashDoesNotEscape", R"({"PanelID":"3\"4","DeviceID":"5"})", {k35}},
    {"NoClosingQuote", R"({"DeviceID":"5","PanelID":"3)", {}},
    {"EmptyValue", R"({"PanelID":"","DeviceID":"5"})", {}},
    {"KeyIsSuffixOfLongerKey", R"({"SubPanelID":"9","PanelID":"3","DeviceID":"5"})", {k35}},
    {"ValueReadAsLeadingNumber", R"({"PanelID":" +03ab","DeviceID":"5x"})", {k35}},
    {"NegativeValue", R"({"PanelID":"-3","DeviceID":"5"})", {}},
    {"OverflowingValue", R"({"PanelID":"99999999999","DeviceID":"5"})", {}},
    {"ZeroByteBeforeKeys", std::string("{\0\"PanelID\":\"3\",\"DeviceID\":\"5\"}", 31), {}},
    {"ZeroByteAfterKeys", std::string("{\"PanelID\":\"3\",\"DeviceID\":\"5\"\0}", 31), {k35}},
    {"ConnectionLostMarker", "##CONNECTION_LOST##", {}},
    {"LongerTextStartingWithMarkerIsData", R"(##CONNECTION_LOST##{"PanelID":"3","DeviceID":"5"})", {k35}},
};

}  // namespace

// The four channels differ in panel or device, so the channel reached tells which numbers were
// read: 3 and 5 lead to k35, 9 and 5 to k95. A zero byte ends the search for keys: in front of
// them nothing is found, behind them the line still reaches k35 and is delivered in full.
TEST(LenelEventMatching, ReadsThePanelAndDeviceOfTheFirstExactQuotedPairs)
{
    CDistributionHost host;
    host.AddChannel(k35, {{kPanel, "3"}, {kDevice, "5"}});
    host.AddChannel(k36, {{kPanel, "3"}, {kDevice, "6"}});
    host.AddChannel(k45, {{kPanel, "4"}, {kDevice, "5"}});
    host.AddChannel(k95, {{kPanel, "9"}, {kDevice, "5"}});
    // One host serves all cases, since Deliver returns only what the current line added.
    for (const KeyCase& c : kKeyCases) {
        EXPECT_EQ(host.Deliver(c.strLine), c.vExpected) << c.szName;
    }
}

namespace {

// One stored settings list and whether a line with panel 3 and device 5 must reach the channel
// that has it.
struct ChannelCase {
    const char* szName;
    ConfigList vConfig;
    bool bReached;
};

// The list is matched by position: the panel entry first, the device entry second, and whatever
// follows is ignored. Swapped entries therefore fail although both numbers are right. Values are
// compared as numbers, so "03", "3 ", "  3" and "3x" all equal 3. With the refused panel value "0"
// left out, the device entry moves to the front and the list no longer matches.
const ChannelCase kChannelCases[] = {
    {"BothEqual", {{kPanel, "3"}, {kDevice, "5"}}, true},
    {"DeviceDiffers", {{kPanel, "3"}, {kDevice, "6"}}, false},
    {"PanelDiffers", {{kPanel, "4"}, {kDevice, "5"}}, false},
    {"LeadingZeroInValue", {{kPanel, "03"}, {kDevice, "5"}}, true},
    {"TrailingBlankInValue", {{kPanel, "3 "}, {kDevice, "5"}}, true},
    {"LeadingBlankInValue", {{kPanel, "  3"}, {kDevice, "5"}}, true},
    {"TrailingLetterInValue", {{kPanel, "3x"}, {kDevice, "5"}}, true},
    {"EntriesSwapped", {{kDevice, "5"}, {kPanel, "3"}}, false},
    {"DeviceEntryMissing", {{kPanel, "3"}}, false},
    {"EmptyList", {}, false},
    {"ExtraEntriesBehind", {{kPanel, "3"}, {kDevice, "5"}, {"UID_OTHER", "1"}}, true},
    {"ForeignIdentifierFirst", {{"UID_OTHER", "3"}, {kDevice, "5"}}, false},
    // A refused value is left out of the stored list, which then no longer has the shape.
    {"RefusedPanelValue", {{kPanel, "0"}, {kDevice, "5"}}, false},
    {"RefusedDeviceValue", {{kPanel, "3"}, {kDevice, "abc"}}, false},
};

}  // namespace

TEST(LenelEventMatching, ReachesAChannelOnlyWhenItsListNamesPanelThenDeviceWithEqualNumbers)
{
    for (const ChannelCase& c : kChannelCases) {
        // A new host for each case, so no channel or setting of an earlier case remains.
        CDistributionHost host;
        host.AddChannel(0x77, c.vConfig);
        // This channel always matches. It shows that the line was distributed even when the
        // channel under test is not reached.
        host.AddChannel(0x35, {{kPanel, "3"}, {kDevice, "5"}});
        // Channels are reached in the order they were added, so 0x77 comes before 0x35.
        const Channels vExpected = c.bReached ? Channels {0x77, 0x35} : Channels {0x35};
        EXPECT_EQ(host.Deliver(R"({"PanelID":"3","DeviceID":"5"})"), vExpected) << c.szName;
    }
}

TEST(LenelEventMatching, ARenumberedOrChangedChannelIsMatchedByItsNewSettings)
{
    CDistributionHost host;
    host.AddChannel(0x35, {{kPanel, "3"}, {kDevice, "5"}});
    host.AddChannel(0x36, {{kPanel, "3"}, {kDevice, "6"}});
    ASSERT_EQ(host.Deliver(R"({"PanelID":"3","DeviceID":"5"})"), Channels {0x35});

    // Renumbers the channel that was added first. Its settings stay with it: the line that reached
    // 0x35 now reaches 0x53 without a new list being stored.
    ASSERT_TRUE(host.m_model.SetChannelID(kDeviceID, 0, 0x53));
    EXPECT_EQ(host.Deliver(R"({"PanelID":"3","DeviceID":"5"})"), Channels {0x53});

    TPluginUIConfig vRecords[2];
    CopyText(vRecords[0].sPluginID, kPanel);
    CopyText(vRecords[0].sValue, "3");
    CopyText(vRecords[1].sPluginID, kDevice);
    CopyText(vRecords[1].sValue, "5");
    // The new list replaces the old one, so 0x36 moves from device 6 to device 5 and the same line
    // now reaches two channels.
    ASSERT_TRUE(host.m_model.SetChannelConfigList(0x36, vRecords, 2));
    EXPECT_EQ(host.Deliver(R"({"PanelID":"3","DeviceID":"5"})"), (Channels {0x53, 0x36}));

    // The channel is deleted by its new number, which leaves 0x36 as the only match.
    ASSERT_TRUE(host.m_model.DeleteChannel(kDeviceID, 0x53));
    EXPECT_EQ(host.Deliver(R"({"PanelID":"3","DeviceID":"5"})"), Channels {0x36});
}

// There are two reasons here: a key that is not followed by the expected text, and numbers that no
// channel has. Each is reported at its first line and then held back, so the test counts on its
// lines being delivered within the same minute.
TEST(LenelEventMatching, LinesThatMatchNoChannelAreSaidOnStandardErrorOnceAMinutePerReason)
{
    CDistributionHost host;
    host.AddChannel(k35, {{kPanel, "3"}, {kDevice, "5"}});
    ::testing::internal::CaptureStderr();
    // A line that reaches a channel writes nothing, so it is absent from the expected text.
    EXPECT_EQ(host.Deliver(R"({"PanelID":"3","DeviceID":"5"})"), Channels {k35});
    EXPECT_EQ(host.Deliver(R"({"PanelID": "3","DeviceID":"5"})"), Channels {});
    // Same reason as the line before, though with another panel number, so it adds no message; the
    // expected text still quotes "3" and not "4".
    EXPECT_EQ(host.Deliver(R"({"PanelID": "4","DeviceID":"5"})"), Channels {});
    // Both keys can be read here and only the device number fits no channel. This is the other
    // reason, so it is reported at once despite the message just written.
    EXPECT_EQ(host.Deliver(R"({"PanelID":"3","DeviceID":"6"})"), Channels {});
    // A panel that could not be read is shown as 0, while the device is still read as 5. The
    // quoted piece is the 12 characters that follow the key, which is why it breaks off at "Devic.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[MetadataModelACLenel] 1 line matched no channel; the last read as panel 0, device 5; \"PanelID\" is "
              "followed by [: \"3\",\"Devic]..., where only :\"value\" is read\n"
              "[MetadataModelACLenel] 1 line matched no channel; the last read as panel 3, device 6\n");
}
