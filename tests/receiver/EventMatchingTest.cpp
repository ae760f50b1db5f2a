#include "MetadataModel3rdParty/MetadataModelACLenel/MetadataModelACLenel.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct KeyCase {
    const char* szName;
    std::string strText;
    const char* szKey;
    const char* szExpected;
};

const KeyCase kKeyCases[] = {
    {"QuotedValue", R"({"PanelID":"3","DeviceID":"5"})", "PanelID", "3"},
    {"SecondKey", R"({"PanelID":"3","DeviceID":"5"})", "DeviceID", "5"},
    {"MissingKey", R"({"DeviceID":"5"})", "PanelID", ""},
    {"BlankAfterColon", R"({"PanelID": "3"})", "PanelID", ""},
    {"BlankBeforeColon", R"({"PanelID" :"3"})", "PanelID", ""},
    {"BareNumber", R"({"PanelID":3})", "PanelID", ""},
    {"OtherCase", R"({"panelid":"3"})", "PanelID", ""},
    {"FirstOccurrenceWins", R"({"PanelID":"3","PanelID":"4"})", "PanelID", "3"},
    {"PatternInsideAnotherValue", R"({"Note":"see "PanelID":"9" below","PanelID":"3"})", "PanelID", "9"},
    {"BackslashDoesNotEscape", R"({"PanelID":"3\"4"})", "PanelID", "3\\"},
    {"NoClosingQuote", R"({"PanelID":"3)", "PanelID", ""},
    {"EmptyValue", R"({"PanelID":""})", "PanelID", ""},
    {"KeyIsSuffixOfLongerKey", R"({"SubPanelID":"7","PanelID":"3"})", "PanelID", "3"},
    {"ValueKeptVerbatim", R"({"PanelID":" -12ab"})", "PanelID", " -12ab"},
};

}  // namespace

TEST(LenelFetchValueByKey, ReadsTheFirstExactQuotedPair)
{
    for (const KeyCase& c : kKeyCases) {
        EXPECT_EQ(CMetadataModelACLenel::FetchValueByKey(c.strText, c.szKey), c.szExpected) << c.szName;
    }
}

namespace {

CMetadataChannel ChannelWith(const std::vector<T_METADATA_CONFIG>& vConfig)
{
    CMetadataChannel channel;
    std::vector<T_METADATA_CONFIG> vCopy = vConfig;
    channel.SetChannelConfigList(vCopy);
    return channel;
}

struct MatchCase {
    const char* szName;
    std::vector<T_METADATA_CONFIG> vConfig;
    int iPanelID;
    int iDeviceID;
    bool bMatched;
};

const char* const kPanel = Lenel::SettingID(Lenel::eChannelPanel);
const char* const kDevice = Lenel::SettingID(Lenel::eChannelDevice);

const MatchCase kMatchCases[] = {
    {"BothEqual", {{kPanel, "3"}, {kDevice, "5"}}, 3, 5, true},
    {"DeviceDiffers", {{kPanel, "3"}, {kDevice, "5"}}, 3, 6, false},
    {"PanelDiffers", {{kPanel, "3"}, {kDevice, "5"}}, 4, 5, false},
    {"LeadingZeroInValue", {{kPanel, "03"}, {kDevice, "5"}}, 3, 5, true},
    {"TrailingBlankInValue", {{kPanel, "3 "}, {kDevice, "5"}}, 3, 5, true},
    {"LeadingBlankInValue", {{kPanel, "  3"}, {kDevice, "5"}}, 3, 5, true},
    {"TrailingLetterInValue", {{kPanel, "3x"}, {kDevice, "5"}}, 3, 5, true},
    {"EntriesSwapped", {{kDevice, "5"}, {kPanel, "3"}}, 3, 5, false},
    {"DeviceEntryMissing", {{kPanel, "3"}}, 3, 5, false},
    {"EmptyList", {}, 0, 0, false},
    {"ExtraEntriesBehind", {{kPanel, "3"}, {kDevice, "5"}, {"UID_OTHER", "1"}}, 3, 5, true},
    {"ForeignIdentifierFirst", {{"UID_OTHER", "3"}, {kDevice, "5"}}, 3, 5, false},
    {"NoDigitsReadAsZero", {{kPanel, "abc"}, {kDevice, ""}}, 0, 0, true},
    {"NegativeNumbers", {{kPanel, "-3"}, {kDevice, "-5"}}, -3, -5, true},
    {"OverflowClampsToMaximum", {{kPanel, "99999999999"}, {kDevice, "5"}}, 2147483647, 5, true},
    {"OverflowClampsToMinimum", {{kPanel, "-99999999999"}, {kDevice, "5"}}, -2147483647 - 1, 5, true},
};

}  // namespace

TEST(LenelIsChannelMatched, MatchesOnlyPanelThenDeviceWithEqualNumbers)
{
    for (const MatchCase& c : kMatchCases) {
        EXPECT_EQ(CMetadataModelACLenel::IsChannelMatched(ChannelWith(c.vConfig), c.iPanelID, c.iDeviceID), c.bMatched)
            << c.szName;
    }
}
