/*
 * Checks how check box, line edit, server host and server IP properties turn setting texts into
 * values and back. Most tests run a table of texts through both validation and storing, which must
 * agree, and confirm that a refused text leaves the old value in place. The server IP class adds
 * its address check on top of the line edit's length and input mode rules, so a text has to pass
 * both. The last test covers Duplicate, which hands out a new object of the same class that the
 * caller owns.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MetadataModelBase/MetadataProperty.h"

namespace {

T_METADATA_CONFIG Value(const std::string& strValue)
{
    T_METADATA_CONFIG setting;
    setting.strPropertyID = "ANY_OTHER_ID";  // validation and storing ignore the identifier
    setting.strValue = strValue;
    return setting;
}

struct ValueCase {
    std::string strValue;
    bool bValid;
};

// Checks validation of every case, and that storing an accepted value reproduces it while a
// rejected one leaves the previously stored text in place.
void ExpectLineEditRule(CPropertyLineEdit& edit, const ValueCase* pCases, std::size_t uiCount)
{
    for (std::size_t i = 0; i < uiCount; ++i) {
        const ValueCase& c = pCases[i];
        SCOPED_TRACE("value '" + c.strValue + "'");
        // Reset for each case, so that a refused text is compared with a known value and not with
        // the one stored by the case before.
        edit.SetText("previous");
        EXPECT_EQ(edit.IsPropertySettingValid(Value(c.strValue)), c.bValid);
        EXPECT_EQ(edit.SetPropertySetting(Value(c.strValue)), c.bValid);
        EXPECT_EQ(edit.GetText(), c.bValid ? c.strValue : std::string("previous"));
    }
}

TEST(CheckBox, AcceptsExactlyTrueAndFalse)
{
    // The match is on the whole string, with case, blanks and length. The last entry is built with
    // an explicit length of 5 so that its trailing zero byte is part of the text; a comparison
    // that stopped at the zero byte would accept it.
    const ValueCase cases[] = {
        {"true", true}, {"false", true}, {"TRUE", false}, {"True", false}, {"1", false},
        {" true", false}, {"true ", false}, {"", false}, {"falsey", false}, {std::string("true\0", 5), false},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE("value '" + c.strValue + "'");
        CPropertyCheckBox box;
        // Starting checked makes "false" a visible change and lets a refused text be seen to leave
        // the box as it was.
        box.SetChecked(true);
        EXPECT_EQ(box.IsPropertySettingValid(Value(c.strValue)), c.bValid);
        EXPECT_EQ(box.SetPropertySetting(Value(c.strValue)), c.bValid);
        EXPECT_EQ(box.IsChecked(), c.bValid ? c.strValue == "true" : true);
    }
}

TEST(CheckBox, ProducesTrueOrFalseWithItsIdentifier)
{
    CPropertyCheckBox box;
    T_METADATA_CONFIG setting = {"stale", "stale"};
    EXPECT_TRUE(box.GetPropertySetting(setting));
    // With no identifier set, the output is overwritten with an empty one; the caller's "stale"
    // does not survive.
    EXPECT_EQ(setting.strPropertyID, "");
    EXPECT_EQ(setting.strValue, "false");

    box.SetPropertyID("UID_BOX");
    box.SetChecked(true);
    EXPECT_TRUE(box.GetPropertySetting(setting));
    EXPECT_EQ(setting.strPropertyID, "UID_BOX");
    EXPECT_EQ(setting.strValue, "true");
    EXPECT_EQ(box.GetPropertyType(), ePluginProperty_CheckBox);
}

TEST(LineEdit, FreshLineEditHasDocumentedDefaults)
{
    CPropertyLineEdit edit;
    EXPECT_EQ(edit.GetPropertyType(), ePluginProperty_LineEdit);
    EXPECT_EQ(edit.GetMaxLength(), 128u);
    EXPECT_EQ(edit.GetMinLength(), 1u);
    EXPECT_EQ(edit.GetInputMode(), eAny);
    EXPECT_EQ(edit.GetEchoMode(), eNormal);
    EXPECT_TRUE(edit.IsEnabled());
    EXPECT_EQ(edit.GetPropertyID(), "");
    EXPECT_EQ(edit.GetCaption(), "");
}

TEST(LineEdit, AcceptsUpToMaximumLengthIgnoringMinimum)
{
    CPropertyLineEdit edit;
    edit.SetEchoMode(ePassword);
    // The default minimum length is 1, yet the empty text is accepted: the minimum is stored but
    // not enforced. The maximum of 128 is inclusive, and a zero byte inside the text is an
    // ordinary character.
    const ValueCase cases[] = {
        {"", true}, {std::string(128, 'a'), true}, {std::string(129, 'a'), false}, {"-1 x.y", true},
        {std::string("a\0b", 3), true},
    };
    ExpectLineEditRule(edit, cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(LineEdit, NumberOnlyAcceptsDigitsOnly)
{
    CPropertyLineEdit edit;
    edit.SetInputMode(eNumberOnly);
    edit.SetMaxLength(6);
    // The empty text holds no character that is not a digit, so it passes. Signs, blanks and
    // points are refused, as are bytes outside ASCII such as \xb2. "1234567" has only digits but
    // is one longer than the maximum of 6.
    const ValueCase cases[] = {
        {"0042", true}, {"", true}, {"123456", true}, {"1234567", false}, {"-1", false}, {"+7", false},
        {"4 2", false}, {"4.2", false}, {"12a", false}, {"\xb2", false}, {std::string("1\0", 2), false},
    };
    ExpectLineEditRule(edit, cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(LineEdit, TextLongerThanMaximumIsNotHandedOut)
{
    CPropertyLineEdit edit;
    edit.SetPropertyID("UID_EDIT");
    edit.SetText("abcdef");
    edit.SetMaxLength(5);
    T_METADATA_CONFIG setting = {"stale", "caller's"};
    // Lowering the maximum does not cut the stored text, so 6 characters now stand against a limit
    // of 5 and the call fails. The identifier is written all the same, while the value stays the
    // caller's; code that ignores the result would pair the two.
    EXPECT_FALSE(edit.GetPropertySetting(setting));
    EXPECT_EQ(setting.strPropertyID, "UID_EDIT");
    EXPECT_EQ(setting.strValue, "caller's");

    edit.SetMaxLength(6);
    EXPECT_TRUE(edit.GetPropertySetting(setting));
    EXPECT_EQ(setting.strValue, "abcdef");
}

TEST(ServerHost, AcceptsWhatTheLineEditAccepts)
{
    CPropServerHost host;
    host.SetMaxLength(10);
    const ValueCase cases[] = {
        {"", true}, {"not a host!", false}, {"any $ text", true}, {"10.0.0.300", true},
    };
    ExpectLineEditRule(host, cases, sizeof(cases) / sizeof(cases[0]));
    EXPECT_EQ(host.GetPropertyType(), ePluginProperty_LineEdit);
}

TEST(ServerIP, AcceptsDottedAddressesAndLocalhostSpellings)
{
    CPropServerIP ip;
    ip.SetMaxLength(24);
    const ValueCase cases[] = {
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"localhost", true},
        {"LOCALHOST", true},
        {"Localhost", true},
        {"10.1.2.3 trailing", true},
        {"10.0.0.1:80", true},
        {"1.2.3.4.5", true},
        {" 1. 2.\t3.+4", true},
        {"+1.+2.+3.+4", true},
        {"-0.0.0.0", true},
        {"010.001.000.255", true},
        {"localHost", false},
        {"LocalHost", false},
        {"localhost ", false},
        {"256.1.1.1", false},
        {"1.2.3.256", false},
        {"1.2.3", false},
        {"1.2.3.", false},
        {"a.b.c.d", false},
        {"1 .2.3.4", false},
        {"1..2.3.4", false},
        {"-1.2.3.4", false},
        {"1.2.3.-4", false},
        {"+-1.2.3.4", false},
        {"+.1.2.3", false},
        {"", false},
        {"99999999999.1.1.1", false},
        {"1.2.3.4294967297", false},
        {"1.2.3.99999999999999999999", false},
        {"-4294967295.0.0.0", false},
        {"1.2.3.4 and far too long.", false},
    };
    ExpectLineEditRule(ip, cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(ServerIP, LineEditRuleComesFirst)
{
    CPropServerIP ip;
    ip.SetMaxLength(8);
    EXPECT_FALSE(ip.IsPropertySettingValid(Value("localhost")));
    EXPECT_FALSE(ip.IsPropertySettingValid(Value("10.10.10.10")));
    EXPECT_TRUE(ip.IsPropertySettingValid(Value("10.0.0.1")));
    // Raised again so that length cannot be the cause of the next refusal, which comes from the
    // points under the digits-only mode.
    ip.SetMaxLength(24);
    ip.SetInputMode(eNumberOnly);
    EXPECT_FALSE(ip.IsPropertySettingValid(Value("10.0.0.1")));
}

TEST(PropertyDuplicate, TextDescriptorsCopyEverythingAndStayIndependent)
{
    CPropServerIP ip;
    ip.SetPropertyID("UID_IP");
    ip.SetCaption("Server IP");
    ip.SetEnabled(false);
    ip.SetText("10.0.0.1");
    ip.SetMaxLength(15);
    ip.SetMinLength(7);
    ip.SetEchoMode(ePassword);

    // Duplicate returns a raw pointer to the base class that the caller must delete, so it goes
    // straight into a unique_ptr. The cast below then proves that the copy has the derived class
    // and was not reduced to a line edit.
    std::unique_ptr<CMetadataProperty> pCopy(ip.Duplicate());
    auto* pIP = dynamic_cast<CPropServerIP*>(pCopy.get());
    ASSERT_NE(pIP, nullptr);
    EXPECT_EQ(pIP->GetPropertyID(), "UID_IP");
    EXPECT_EQ(pIP->GetCaption(), "Server IP");
    EXPECT_FALSE(pIP->IsEnabled());
    EXPECT_EQ(pIP->GetText(), "10.0.0.1");
    EXPECT_EQ(pIP->GetMaxLength(), 15u);
    EXPECT_EQ(pIP->GetMinLength(), 7u);
    EXPECT_EQ(pIP->GetEchoMode(), ePassword);
    // The copy keeps the stricter rule of its class.
    EXPECT_FALSE(pIP->SetPropertySetting(Value("not an address")));

    // Changes go both ways, copy first and then original, so a text shared between the two would
    // show up in one of the checks.
    EXPECT_TRUE(pIP->SetPropertySetting(Value("10.0.0.2")));
    EXPECT_EQ(ip.GetText(), "10.0.0.1");
    EXPECT_TRUE(ip.SetPropertySetting(Value("10.0.0.3")));
    EXPECT_EQ(pIP->GetText(), "10.0.0.2");

    CPropertyCheckBox box;
    box.SetPropertyID("UID_BOX");
    box.SetChecked(true);
    std::unique_ptr<CMetadataProperty> pBoxCopy(box.Duplicate());
    auto* pBox = dynamic_cast<CPropertyCheckBox*>(pBoxCopy.get());
    ASSERT_NE(pBox, nullptr);
    EXPECT_TRUE(pBox->IsChecked());
    EXPECT_EQ(pBox->GetPropertyID(), "UID_BOX");
    pBox->SetChecked(false);
    EXPECT_TRUE(box.IsChecked());

    CPropServerHost host;
    std::unique_ptr<CMetadataProperty> pHostCopy(host.Duplicate());
    EXPECT_NE(dynamic_cast<CPropServerHost*>(pHostCopy.get()), nullptr);
}

}  // namespace
