// The source and channel configuration lists: values, validation and the order rules.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "MetadataModelBase/PropertyNumeric.h"
#include "tests/registry/RegistryTestSupport.h"

namespace {

const char* const kPort = Lenel::SettingID(Lenel::eListeningPort);
const char* const kPanel = Lenel::SettingID(Lenel::eChannelPanel);
const char* const kDevice = Lenel::SettingID(Lenel::eChannelDevice);

// A vector of pairs rather than a map, because the tests depend on the order of entries and on
// repeated identifiers.
typedef std::vector<std::pair<std::string, std::string> > ConfigPairs;

std::vector<TPluginUIConfig> ToElements(const ConfigPairs& vPairs)
{
    std::vector<TPluginUIConfig> vElements;
    for (const auto& pair : vPairs) {
        vElements.push_back(MakeUIConfig(pair.first, pair.second));
    }
    return vElements;
}

// Starts each test with channel 5 at the top level and channel 6 as its child. The child is there
// to show which list operations do not reach below the top level.
class ConfigList : public testing::Test {
protected:
    void SetUp() override
    {
        m_pModel = CreateLenelModel();
        ASSERT_NE(m_pModel, nullptr);
        const TPluginID id = MakePluginID(Lenel::kChannelPluginID);
        // Keeps the trace lines of the two AddChannel calls out of the test output.
        testing::internal::CaptureStdout();
        ASSERT_TRUE(m_pModel->AddChannel(0, 5, &id));
        ASSERT_TRUE(m_pModel->AddChannel(5, 6, &id));
        testing::internal::GetCapturedStdout();
    }

    // The port is the first element of the source list, so asking for one element is enough to
    // read it back.
    std::string SourcePort()
    {
        TPluginUIConfig element;
        EXPECT_TRUE(m_pModel->GetSourceConfigList(&element, 1));
        return ReadText(element.sValue);
    }

    bool SetSource(const ConfigPairs& vPairs)
    {
        const std::vector<TPluginUIConfig> vElements = ToElements(vPairs);
        // With no pairs the size is 0 and data() may be null, so this also covers a host that
        // passes no array.
        return m_pModel->SetSourceConfigList(vElements.data(), static_cast<unsigned int>(vElements.size()));
    }

    bool SetChannel(unsigned long long ullChID, const ConfigPairs& vPairs)
    {
        std::vector<TPluginUIConfig> vElements = ToElements(vPairs);
        return m_pModel->SetChannelConfigList(ullChID, vElements.data(), static_cast<unsigned int>(vElements.size()));
    }

    // Asks for the size, then reads that many elements and checks the zero fill of both texts.
    // Suited to top-level channels only: for any other ID the read answers false and the check
    // here fails.
    ConfigPairs Channel(unsigned long long ullChID)
    {
        unsigned int uiSize = 0;
        EXPECT_TRUE(m_pModel->GetChannelConfigListSize(ullChID, &uiSize));
        std::vector<TPluginUIConfig> vElements(uiSize);
        EXPECT_TRUE(m_pModel->GetChannelConfigList(ullChID, vElements.data(), uiSize));
        ConfigPairs vPairs;
        for (const TPluginUIConfig& element : vElements) {
            EXPECT_TRUE(IsZeroFilledBehindText(element.sPluginID));
            EXPECT_TRUE(IsZeroFilledBehindText(element.sValue));
            vPairs.emplace_back(ReadText(element.sPluginID), ReadText(element.sValue));
        }
        return vPairs;
    }

    PluginModelPtr m_pModel;
};

TEST_F(ConfigList, SourceListIsThePortTheAllowedSendersThenTransportSecurityZeroFilled)
{
    const std::vector<std::pair<const char*, const char*>> vExpected = {
        {kPort, "7000"},
        {"UID_AC_LENEL_ALLOWED_SENDERS", ""},
        {"UID_AC_LENEL_TLS_MODE", "off"},
        {"UID_AC_LENEL_TLS_CERTIFICATE", ""},
        {"UID_AC_LENEL_TLS_PRIVATE_KEY", ""},
        {"UID_AC_LENEL_TLS_CA", ""},
        {"UID_AC_LENEL_TLS_SENDER_NAMES", ""},
        {"UID_AC_LENEL_DELIVERY", "plain"},
    };
    unsigned int uiSize = 0;
    ASSERT_TRUE(m_pModel->GetSourceConfigListSize(&uiSize));
    // Must stop the test on a mismatch, since the loop below uses uiSize as an index into
    // vExpected and into the array.
    ASSERT_EQ(uiSize, vExpected.size());
    // One element more than the eight expected; the spare one must keep its sentinel, which shows
    // that nothing is written beyond uiSize.
    TPluginUIConfig element[9];
    FillSentinel(element);
    ASSERT_TRUE(m_pModel->GetSourceConfigList(element, uiSize));

    for (unsigned int i = 0; i < uiSize; ++i) {
        EXPECT_STREQ(element[i].sPluginID, vExpected[i].first);
        EXPECT_STREQ(element[i].sValue, vExpected[i].second);
        EXPECT_TRUE(IsZeroFilledBehindText(element[i].sPluginID));
        EXPECT_TRUE(IsZeroFilledBehindText(element[i].sValue));
    }
    EXPECT_TRUE(IsUntouched(element[uiSize]));
}

// With room for 0 elements the call still succeeds but must not write to the array.
TEST_F(ConfigList, SourceListWritesNoMoreThanTheArrayHolds)
{
    TPluginUIConfig element;
    FillSentinel(element);
    EXPECT_TRUE(m_pModel->GetSourceConfigList(&element, 0));
    EXPECT_TRUE(IsUntouched(element));
}

// szStored is the port read back afterwards: the new one if it was accepted, otherwise the 8080
// set before.
struct PortCase {
    const char* szValue;
    bool bAccepted;
    const char* szStored;
};

class ListeningPort : public ConfigList, public testing::WithParamInterface<PortCase> {};

TEST_P(ListeningPort, IsStoredWithinItsRangeOnly)
{
    // Stores a known port first, so a refused value can be seen to leave it in place.
    ASSERT_TRUE(SetSource({{kPort, "8080"}}));
    EXPECT_EQ(SetSource({{kPort, GetParam().szValue}}), GetParam().bAccepted);
    EXPECT_EQ(SourcePort(), GetParam().szStored);
}

// The accepted range runs from 1024 to 65535, tested at both ends and one step outside each. A
// leading blank, a plus sign and trailing letters are tolerated, so " +9000abc" gives 9000, while
// an empty text and a number too large for 32 bits are refused.
INSTANTIATE_TEST_SUITE_P(Values, ListeningPort,
                         testing::Values(PortCase{"1023", false, "8080"}, PortCase{"65536", false, "8080"},
                                         PortCase{"1024", true, "1024"}, PortCase{"65535", true, "65535"},
                                         PortCase{" +9000abc", true, "9000"}, PortCase{"", false, "8080"},
                                         PortCase{"99999999999", false, "8080"}));

TEST_F(ConfigList, SourceElementsApplyOneByOne)
{
    // Unknown identifiers are skipped without effect; the last element for an identifier wins;
    // a refused element does not undo an accepted one.
    EXPECT_TRUE(SetSource({{"UID_UNKNOWN", "x"}, {kPort, "2000"}}));
    EXPECT_EQ(SourcePort(), "2000");
    EXPECT_TRUE(SetSource({{kPort, "3000"}, {kPort, "4000"}}));
    EXPECT_EQ(SourcePort(), "4000");
    // 5000 is stored first; the refused 1 then makes the whole call answer false without taking
    // 5000 back.
    EXPECT_FALSE(SetSource({{kPort, "5000"}, {kPort, "1"}}));
    EXPECT_EQ(SourcePort(), "5000");
    // An empty list is accepted and leaves the port as it was, whereas an empty channel list
    // clears the channel's settings.
    EXPECT_TRUE(SetSource({}));
    EXPECT_EQ(SourcePort(), "5000");
}

// One call to SetChannelConfigList: the entries passed in, the expected answer, and the entries
// expected in the channel afterwards. szName becomes part of the test's name.
struct ChannelListCase {
    const char* szName;
    ConfigPairs vSet;
    bool bResult;
    ConfigPairs vStored;
};

class ChannelListOrder : public ConfigList, public testing::WithParamInterface<ChannelListCase> {};

// The new list replaces the old one as a whole. Passing panel 0 and device 4 leaves device 4
// alone: the invalid panel is dropped, the call answers false, and the default panel value does
// not come back.
TEST_P(ChannelListOrder, KeepsHostOrderMinusInvalidEntries)
{
    EXPECT_EQ(SetChannel(5, GetParam().vSet), GetParam().bResult);
    EXPECT_EQ(Channel(5), GetParam().vStored);
}

// Longer than the 64 characters an identifier can keep, to show that a value is not cut at that
// length.
const std::string k100(100, 'v');

// Panel and device accept 1 to 1073741824, so 1073741825 is one too high. The cases with several
// invalid entries in a row check that dropping one does not skip the check of the next: from 0,
// 1073741825, 0 and 2 only the last remains. The names must be unique and made of letters and
// digits, as googletest builds test names from them.
INSTANTIATE_TEST_SUITE_P(
    Lenel, ChannelListOrder,
    testing::Values(
        ChannelListCase{"Valid", {{kPanel, "3"}, {kDevice, "4"}}, true, {{kPanel, "3"}, {kDevice, "4"}}},
        ChannelListCase{"HostOrderKept", {{kDevice, "4"}, {kPanel, "3"}}, true, {{kDevice, "4"}, {kPanel, "3"}}},
        ChannelListCase{"InvalidPanelDropsOnlyIt", {{kPanel, "0"}, {kDevice, "4"}}, false, {{kDevice, "4"}}},
        ChannelListCase{"TwoInvalidInARow", {{kPanel, "0"}, {kDevice, "1073741825"}, {kDevice, "0"}, {kPanel, "2"}},
                        false, {{kPanel, "2"}}},
        ChannelListCase{"ElementBehindInvalidOnesIsValidated", {{kPanel, "0"}, {kPanel, "abc"}, {kDevice, "-1"}},
                        false, {}},
        ChannelListCase{"RangeEnds", {{kPanel, "1"}, {kDevice, "1073741824"}}, true,
                        {{kPanel, "1"}, {kDevice, "1073741824"}}},
        ChannelListCase{"UnknownIdentifierStoredUnchanged", {{"UID_OTHER", " any text "}, {kPanel, "7"}}, true,
                        {{"UID_OTHER", " any text "}, {kPanel, "7"}}},
        ChannelListCase{"DuplicatesKept", {{kPanel, "7"}, {kPanel, "8"}}, true, {{kPanel, "7"}, {kPanel, "8"}}},
        ChannelListCase{"LongValueStaysWhole", {{"UID_LONG", k100}}, true, {{"UID_LONG", k100}}},
        ChannelListCase{"Empty", {}, true, {}}),
    [](const testing::TestParamInfo<ChannelListCase>& info) { return std::string(info.param.szName); });

// The channel has two settings. Asking for three fills two and leaves the third untouched, and
// asking for one leaves the second untouched.
TEST_F(ConfigList, ChannelListReadsAtMostTheEntriesThatExist)
{
    TPluginUIConfig element[3];
    FillSentinel(element);
    ASSERT_TRUE(m_pModel->GetChannelConfigList(5, element, 3));
    EXPECT_STREQ(element[0].sPluginID, kPanel);
    EXPECT_STREQ(element[1].sPluginID, kDevice);
    EXPECT_TRUE(IsUntouched(element[2]));

    FillSentinel(element);
    ASSERT_TRUE(m_pModel->GetChannelConfigList(5, element, 1));
    EXPECT_STREQ(element[0].sPluginID, kPanel);
    EXPECT_TRUE(IsUntouched(element[1]));
}

// For a child or an unknown channel the three operations answer differently. The size query
// answers true but writes nothing, reading answers false, and setting answers true without any
// effect.
TEST_F(ConfigList, ChannelListOperationsSeeTopLevelOnly)
{
    unsigned int uiSize = 12345;
    EXPECT_TRUE(m_pModel->GetChannelConfigListSize(6, &uiSize));  // 6 is a child of 5
    EXPECT_EQ(uiSize, 12345u);
    EXPECT_TRUE(m_pModel->GetChannelConfigListSize(99, &uiSize));
    EXPECT_EQ(uiSize, 12345u);

    TPluginUIConfig element;
    FillSentinel(element);
    EXPECT_FALSE(m_pModel->GetChannelConfigList(6, &element, 1));
    EXPECT_FALSE(m_pModel->GetChannelConfigList(99, &element, 1));
    EXPECT_TRUE(IsUntouched(element));

    // Panel 0 would be refused for channel 5, so the true answer shows that the entries are not
    // even validated here. The last check makes sure they did not end up in channel 5 instead.
    EXPECT_TRUE(SetChannel(6, {{kPanel, "0"}}));
    EXPECT_TRUE(SetChannel(99, {{kPanel, "0"}}));
    EXPECT_EQ(Channel(5), (ConfigPairs{{kPanel, "1"}, {kDevice, "1"}}));
}

TEST_F(ConfigList, ZeroElementsEmptyTheChannelList)
{
    EXPECT_TRUE(SetChannel(5, {}));
    // The odd start value tells a written 0 from an output that was left alone, which the size
    // query does for channels it does not find.
    unsigned int uiSize = 12345;
    EXPECT_TRUE(m_pModel->GetChannelConfigListSize(5, &uiSize));
    EXPECT_EQ(uiSize, 0u);
}

// This type brings no settings of its own, so its list starts empty and there is no range to check
// against. Values such as panel 0, refused for channel 5, are stored as they come.
TEST_F(ConfigList, ChannelTypeWithoutDescriptorsStoresAnything)
{
    const TPluginID id = MakePluginID("ID_AC_LENEL");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(m_pModel->AddChannel(0, 7, &id));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(Channel(7), ConfigPairs{});

    EXPECT_TRUE(SetChannel(7, {{kPanel, "0"}, {kDevice, "-5"}}));
    EXPECT_EQ(Channel(7), (ConfigPairs{{kPanel, "0"}, {kDevice, "-5"}}));
}

TEST_F(ConfigList, IdentifierWithoutTerminatorComesBackCutTo64)
{
    TPluginUIConfig element = MakeUIConfig("", "x");
    // Overwrites the terminator as well. Reading back gives 64 characters, since the last of the
    // 65 bytes has to hold the zero.
    std::memset(element.sPluginID, 'i', sizeof(element.sPluginID));  // 65 bytes, no zero
    ASSERT_TRUE(m_pModel->SetChannelConfigList(5, &element, 1));
    EXPECT_EQ(Channel(5), (ConfigPairs{{std::string(64, 'i'), "x"}}));
}

// A descriptor identifier longer than the host array comes from the model's own side only.
TEST(ChannelConfigList, SeventyCharacterIdentifierComesBackCutTo64)
{
    const std::string strLongID(70, 'L');
    CBareModel model;
    CPropertySpinBox* pSpinBox = new CPropertySpinBox;
    pSpinBox->SetPropertyID(strLongID);
    pSpinBox->SetMinimum(0);
    pSpinBox->SetValue(42);
    // AddChannel below takes the new channel's settings from the descriptors of its type, so the
    // list holds this identifier with the value 42 without any call to set it.
    model.AddChannelProperty("TYPE", pSpinBox);

    const TPluginID id = MakePluginID("TYPE");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(model.AddChannel(0, 1, &id));
    testing::internal::GetCapturedStdout();

    TPluginUIConfig element;
    FillSentinel(element);
    ASSERT_TRUE(model.GetChannelConfigList(1, &element, 1));
    EXPECT_EQ(ReadText(element.sPluginID), std::string(64, 'L'));
    // Index 64 is the last byte of the array, so the 70 characters were cut and terminated inside
    // it.
    EXPECT_EQ(element.sPluginID[64], 0);
    EXPECT_STREQ(element.sValue, "42");
    EXPECT_TRUE(IsZeroFilledBehindText(element.sValue));
}

TEST(SourceConfigListValid, ChecksMatchingElementsAndRemovesNothing)
{
    CBareModel model;
    CPropertySpinBox* pSpinBox = new CPropertySpinBox;
    pSpinBox->SetPropertyID("PORT");
    pSpinBox->SetMinimum(10);
    pSpinBox->SetMaximum(20);
    pSpinBox->SetValue(15);
    // The test keeps using pSpinBox after handing it to the model, to see whether the check
    // changed its value.
    model.AddSourceProperty(pSpinBox);

    EXPECT_TRUE(model.IsSourceConfigListValid({}));
    // OTHER matches no property, so its 99 is not checked, and 10 is the lowest port allowed.
    EXPECT_TRUE(model.IsSourceConfigListValid({{"OTHER", "99"}, {"PORT", "10"}}));
    // 21 is above the maximum of 20. The valid 12 behind it does not make up for that: one bad
    // element makes the list invalid.
    EXPECT_FALSE(model.IsSourceConfigListValid({{"PORT", "21"}, {"PORT", "12"}}));
    // The check must not apply anything: 10 and 12 were valid, yet the property still holds 15.
    EXPECT_EQ(pSpinBox->GetValue(), 15);
}

}  // namespace
