// The source and channel property pages: every record's content, and their release.
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "MetadataModelBase/MetadataProperty.h"
#include "MetadataModelBase/PropertyNumeric.h"
#include "MetadataModelBase/PropertySelection.h"
#include "tests/registry/RegistryTestSupport.h"

namespace {

// The numbers are given as value, maximum, minimum. All three have the same type, so a swapped
// pair compiles and shows up only as a failing check.
struct SpinBoxExpect {
    const char* szUID;
    const char* szName;
    long long llValue;
    long long llMax;
    long long llMin;
};

// An ASSERT in this helper leaves only the helper, so the calling test goes on with its next item.
void ExpectSpinBox(const TPropertyUIInfo& item, const SpinBoxExpect& expect)
{
    EXPECT_STREQ(item.sUID, expect.szUID);
    EXPECT_STREQ(item.sName, expect.szName);
    EXPECT_TRUE(IsZeroFilledBehindText(item.sUID));
    EXPECT_TRUE(IsZeroFilledBehindText(item.sName));
    EXPECT_TRUE(item.bEnable);
    // The content pointer is untyped and ePropertyType tells which record it points to, so the
    // kind must be checked before the cast.
    ASSERT_EQ(item.ePropertyType, ePluginProperty_SpinBox);
    ASSERT_NE(item.pContent, nullptr);
    const TPropertySpinBox& spin = *static_cast<const TPropertySpinBox*>(item.pContent);
    EXPECT_EQ(spin.llValue, expect.llValue);
    EXPECT_EQ(spin.llMaxValue, expect.llMax);
    EXPECT_EQ(spin.llMinValue, expect.llMin);
    EXPECT_EQ(spin.llStepValue, 1);
}

// Both channel page tests share these two expectations; the default of 1 is also the lower bound.
const SpinBoxExpect kPanel = {"UID_AC_LENEL_CH_PANEL", "Panel ID", 1, 1073741824, 1};
const SpinBoxExpect kDevice = {"UID_AC_LENEL_CH_DEVICE", "Device ID", 1, 1073741824, 1};

// A combo box whose first item is selected; vItems are value and name of each item, in order.
void ExpectComboBox(const TPropertyUIInfo& item, const char* szID, const char* szCaption,
                    const std::vector<std::pair<std::string, std::string>>& vItems)
{
    EXPECT_STREQ(item.sUID, szID);
    EXPECT_STREQ(item.sName, szCaption);
    ASSERT_EQ(item.ePropertyType, ePluginProperty_ComboBox) << szID;
    const TPropertyComboBox& combo = *static_cast<const TPropertyComboBox*>(item.pContent);
    // The expected value is the first item's identifier, for example "off" for the transport
    // security box. The list passed in must not be empty, since front() needs an element.
    EXPECT_EQ(combo.sValue, vItems.front().first);
    // A size mismatch has to stop here, because the loop indexes the record's list by the expected
    // count.
    ASSERT_EQ(combo.uiSelectionListSize, vItems.size());
    for (std::size_t i = 0; i < vItems.size(); ++i) {
        // In a list entry sName holds the identifier and sValue the text shown to the user, so
        // "tls" is expected in sName and "TLS" in sValue.
        EXPECT_EQ(combo.pSelectionList[i].sName, vItems[i].first);
        EXPECT_EQ(combo.pSelectionList[i].sValue, vItems[i].second);
    }
}

// Gives every test its own model, so a port set or a channel added in one test does not reach
// another. A failed ASSERT in SetUp keeps the test body from running, which lets the bodies use
// m_pModel without checking it.
class LenelPropertyPage : public testing::Test {
protected:
    void SetUp() override
    {
        m_pModel = CreateLenelModel();
        ASSERT_NE(m_pModel, nullptr);
    }

    PluginModelPtr m_pModel;
};

// Besides identifier and caption, this fixes the defaults that the five line edits of the source
// page share: empty text, a length from 0 to 256, any input and normal echo.
void ExpectLineEdit(const TPropertyUIInfo& item, const char* szID, const char* szCaption)
{
    EXPECT_STREQ(item.sUID, szID);
    EXPECT_STREQ(item.sName, szCaption);
    EXPECT_TRUE(item.bEnable);
    ASSERT_EQ(item.ePropertyType, ePluginProperty_LineEdit) << szID;
    ASSERT_NE(item.pContent, nullptr);
    const TPropertyLineEdit& edit = *static_cast<const TPropertyLineEdit*>(item.pContent);
    EXPECT_EQ(edit.uiMaxLength, 256u);
    EXPECT_EQ(edit.uiMinLength, 0u);
    EXPECT_STREQ(edit.sValue, "");
    EXPECT_TRUE(IsZeroFilledBehindText(edit.sValue));
    EXPECT_EQ(edit.eInputMode, eAny);
    EXPECT_EQ(edit.eEncodeMode, eNormal);
}

TEST_F(LenelPropertyPage, SourcePageIsThePortTheAllowedSendersTransportSecurityThenDelivery)
{
    TPropertyUIInfo* pItems = nullptr;
    unsigned int uiSize = 0;
    ASSERT_TRUE(m_pModel->CreateSourcePropertyList(&pItems, &uiSize));
    // One spin box, five line edits and two combo boxes make eight. The checks go by position, so
    // inserting a property in the middle shifts every later index.
    ASSERT_EQ(uiSize, 8u);
    ASSERT_NE(pItems, nullptr);
    ExpectSpinBox(pItems[0], {"UID_AC_LENEL_LISTENING_PORT", "Listening Port", 7000, 65535, 1024});
    ExpectLineEdit(pItems[1], "UID_AC_LENEL_ALLOWED_SENDERS", "Allowed Senders");
    ExpectComboBox(pItems[2], "UID_AC_LENEL_TLS_MODE", "Transport Security",
                   {{"off", "Off"}, {"tls", "TLS"}, {"mutual", "TLS, sender certificate required"}});
    ExpectLineEdit(pItems[3], "UID_AC_LENEL_TLS_CERTIFICATE", "Certificate File");
    ExpectLineEdit(pItems[4], "UID_AC_LENEL_TLS_PRIVATE_KEY", "Private Key File");
    ExpectLineEdit(pItems[5], "UID_AC_LENEL_TLS_CA", "Sender CA File");
    ExpectLineEdit(pItems[6], "UID_AC_LENEL_TLS_SENDER_NAMES", "Allowed Sender Names");
    ExpectComboBox(pItems[7], "UID_AC_LENEL_DELIVERY", "Delivery",
                   {{"plain", "Plain (nothing is sent back)"},
                    {"acknowledged", "Acknowledged (the sender resends what was not confirmed)"}});

    EXPECT_TRUE(m_pModel->ReleaseSourcePropertyList(&pItems, uiSize));
    EXPECT_EQ(pItems, nullptr);
}

// Takes one page before and one after a configuration change and compares the port in both, which
// shows that a page keeps the values it was created with.
TEST_F(LenelPropertyPage, SourcePageIsASnapshot)
{
    TPropertyUIInfo* pBefore = nullptr;
    unsigned int uiBefore = 0;
    ASSERT_TRUE(m_pModel->CreateSourcePropertyList(&pBefore, &uiBefore));
    // 8080 differs from the default 7000 and lies within the port's range of 1024 to 65535. A
    // single element can be passed by its address with a count of 1.
    const TPluginUIConfig port = MakeUIConfig("UID_AC_LENEL_LISTENING_PORT", "8080");
    ASSERT_TRUE(m_pModel->SetSourceConfigList(&port, 1));

    TPropertyUIInfo* pAfter = nullptr;
    unsigned int uiAfter = 0;
    ASSERT_TRUE(m_pModel->CreateSourcePropertyList(&pAfter, &uiAfter));
    ASSERT_EQ(uiAfter, uiBefore);
    EXPECT_EQ(static_cast<const TPropertySpinBox*>(pAfter[0].pContent)->llValue, 8080);
    EXPECT_EQ(static_cast<const TPropertySpinBox*>(pBefore[0].pContent)->llValue, 7000);

    // Pages are independent and may come back in any order.
    EXPECT_TRUE(m_pModel->ReleaseSourcePropertyList(&pBefore, uiBefore));
    EXPECT_TRUE(m_pModel->ReleaseSourcePropertyList(&pAfter, uiAfter));
}

TEST_F(LenelPropertyPage, ChannelPageIsPanelThenDevice)
{
    TChannelProperty* pPages = nullptr;
    unsigned int uiSize = 0;
    ASSERT_TRUE(m_pModel->CreateChannelPropertyList(&pPages, &uiSize));
    ASSERT_EQ(uiSize, 1u);
    EXPECT_STREQ(pPages[0].sPluginID, "ID_AC_LENEL_CH");
    EXPECT_TRUE(IsZeroFilledBehindText(pPages[0].sPluginID));
    // Each channel record has its own item array and count, separate from the number of records in
    // uiSize.
    ASSERT_EQ(pPages[0].uiSize, 2u);
    ExpectSpinBox(pPages[0].pPropertyItem[0], kPanel);
    ExpectSpinBox(pPages[0].pPropertyItem[1], kDevice);

    EXPECT_TRUE(m_pModel->ReleaseChannelPropertyList(&pPages, uiSize));
    EXPECT_EQ(pPages, nullptr);
}

TEST_F(LenelPropertyPage, ChannelOfTypeWithoutDescriptorsAddsEmptyRecordInKeyOrder)
{
    // This identifier is a prefix of "ID_AC_LENEL_CH" and therefore sorts before it, so the new
    // record takes index 0 and the described type moves to index 1.
    const TPluginID id = MakePluginID("ID_AC_LENEL");
    // Anything AddChannel prints is captured and dropped to keep it out of the test output.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(m_pModel->AddChannel(0, 1, &id));
    testing::internal::GetCapturedStdout();

    TChannelProperty* pPages = nullptr;
    unsigned int uiSize = 0;
    ASSERT_TRUE(m_pModel->CreateChannelPropertyList(&pPages, &uiSize));
    ASSERT_EQ(uiSize, 2u);
    EXPECT_STREQ(pPages[0].sPluginID, "ID_AC_LENEL");
    EXPECT_EQ(pPages[0].uiSize, 0u);
    // The item pointer is non-null although there are no items, so a reader has to go by uiSize
    // and not by the pointer.
    EXPECT_NE(pPages[0].pPropertyItem, nullptr);
    EXPECT_STREQ(pPages[1].sPluginID, "ID_AC_LENEL_CH");
    ASSERT_EQ(pPages[1].uiSize, 2u);
    ExpectSpinBox(pPages[1].pPropertyItem[0], kPanel);
    ExpectSpinBox(pPages[1].pPropertyItem[1], kDevice);

    EXPECT_TRUE(m_pModel->ReleaseChannelPropertyList(&pPages, uiSize));
    EXPECT_EQ(pPages, nullptr);
}

TEST_F(LenelPropertyPage, ReleaseOfNothingIsHarmless)
{
    TPropertyUIInfo* pItems = nullptr;
    EXPECT_TRUE(m_pModel->ReleaseSourcePropertyList(&pItems, 0));
    EXPECT_EQ(pItems, nullptr);
    TChannelProperty* pPages = nullptr;
    EXPECT_TRUE(m_pModel->ReleaseChannelPropertyList(&pPages, 0));
    EXPECT_EQ(pPages, nullptr);
}

// A model with one descriptor of every kind, to check each content record.
class PropertyPageKinds : public testing::Test {
protected:
    // The order of the AddSourceProperty calls fixes the indexes used by the tests below: 0 check
    // box, 1 line edit, 2 combo box, 3 slider, 4 radio, 5 server port. A new kind belongs at the
    // end, and the expected count of 6 must follow.
    void SetUp() override
    {
        CPropertyCheckBox* pCheckBox = new CPropertyCheckBox;
        pCheckBox->SetPropertyID("CHECK");
        // 70 characters exceed the 64 that a caption record keeps, so the cut becomes visible.
        pCheckBox->SetCaption(std::string(70, 'c'));
        pCheckBox->SetChecked(true);
        m_model.AddSourceProperty(pCheckBox);

        // A derived kind is used on purpose, to check that the page reports it as a plain line
        // edit.
        CPropertyLineEdit* pLineEdit = new CPropServerIP;
        pLineEdit->SetPropertyID("EDIT");
        pLineEdit->SetCaption("abc");
        pLineEdit->SetEnabled(false);
        // 300 characters are more than the 256 the record hands out, although the maximum length
        // of 400 set next would allow them.
        pLineEdit->SetText(std::string(300, 't'));
        pLineEdit->SetMaxLength(400);
        pLineEdit->SetMinLength(3);
        pLineEdit->SetInputMode(eNumberOnly);
        pLineEdit->SetEchoMode(ePassword);
        m_model.AddSourceProperty(pLineEdit);

        CPropertyComboBox* pComboBox = new CPropertyComboBox;
        pComboBox->SetPropertyID("COMBO");
        pComboBox->SetItems({{"a", "Alpha"}, {"b", "Beta"}});
        // Selects the second item, because a combo box that is given items and no selection shows
        // the first one; "b" proves that the choice was carried over.
        pComboBox->SetCurrentSelectedID("b");
        m_model.AddSourceProperty(pComboBox);

        CPropertySlider* pSlider = new CPropertySlider;
        pSlider->SetPropertyID("SLIDER");
        // Five thousand million does not fit in 32 bits, so a narrowed field would fail the
        // comparison. The negative minimum and value check the sign in the same way.
        pSlider->SetMaximum(5000000000LL);
        pSlider->SetMinimum(-5);
        pSlider->SetValue(-3);
        pSlider->SetSingleStep(2);
        pSlider->SetPageStep(10);
        m_model.AddSourceProperty(pSlider);

        // Items replaced by an empty list: the current identifier names no item any more.
        CPropertyRadio* pRadio = new CPropertyRadio;
        pRadio->SetPropertyID("RADIO");
        pRadio->SetItems({{"x", "X"}});
        pRadio->SetItems({});
        m_model.AddSourceProperty(pRadio);

        // No caption is set for this one, so its record is the case of an empty name.
        CPropServerPort* pPort = new CPropServerPort;
        pPort->SetPropertyID("PORT");
        pPort->SetMinimum(1);
        pPort->SetMaximum(65535);
        pPort->SetValue(80);
        pPort->SetSingleStep(5);
        m_model.AddSourceProperty(pPort);

        ASSERT_TRUE(m_model.CreateSourcePropertyList(&m_pItems, &m_uiSize));
        ASSERT_EQ(m_uiSize, 6u);
    }

    // The release sits here because TearDown also runs when an ASSERT leaves a test body early. It
    // needs the count that SetUp received, which is why that is kept in a member.
    void TearDown() override
    {
        EXPECT_TRUE(m_model.ReleaseSourcePropertyList(&m_pItems, m_uiSize));
        EXPECT_EQ(m_pItems, nullptr);
    }

    CBareModel m_model;
    TPropertyUIInfo* m_pItems = nullptr;
    unsigned int m_uiSize = 0;
};

TEST_F(PropertyPageKinds, CaptionsAreCutAndZeroFilled)
{
    EXPECT_EQ(ReadText(m_pItems[0].sName), std::string(64, 'c'));
    // The last position must be the terminator: 70 characters went in, 64 are kept and index 64 is
    // zero.
    EXPECT_EQ(m_pItems[0].sName[64], 0);
    EXPECT_STREQ(m_pItems[1].sName, "abc");
    EXPECT_TRUE(IsZeroFilledBehindText(m_pItems[1].sName));
    EXPECT_STREQ(m_pItems[5].sName, "");
    EXPECT_TRUE(IsZeroFilledBehindText(m_pItems[5].sName));
}

TEST_F(PropertyPageKinds, CheckBoxAndLineEditCarryTheirFields)
{
    ASSERT_EQ(m_pItems[0].ePropertyType, ePluginProperty_CheckBox);
    EXPECT_TRUE(m_pItems[0].bEnable);
    EXPECT_TRUE(static_cast<const TPropertyCheckBox*>(m_pItems[0].pContent)->bChecked);

    // A server IP shows as its base kind.
    ASSERT_EQ(m_pItems[1].ePropertyType, ePluginProperty_LineEdit);
    EXPECT_FALSE(m_pItems[1].bEnable);
    const TPropertyLineEdit& edit = *static_cast<const TPropertyLineEdit*>(m_pItems[1].pContent);
    EXPECT_EQ(edit.uiMaxLength, 400u);
    EXPECT_EQ(edit.uiMinLength, 3u);
    // The text is cut to the record's capacity of 256, while uiMaxLength still reports the
    // configured 400. The two limits are independent.
    EXPECT_EQ(ReadText(edit.sValue), std::string(256, 't'));
    EXPECT_EQ(edit.sValue[256], 0);
    EXPECT_EQ(edit.eInputMode, eNumberOnly);
    EXPECT_EQ(edit.eEncodeMode, ePassword);
}

TEST_F(PropertyPageKinds, SelectionListCarriesTextAsValueAndIDAsName)
{
    ASSERT_EQ(m_pItems[2].ePropertyType, ePluginProperty_ComboBox);
    const TPropertyComboBox& combo = *static_cast<const TPropertyComboBox*>(m_pItems[2].pContent);
    // The current value is an identifier, so it is matched against the sName of the list entries;
    // "b" here stands for the entry shown as "Beta".
    EXPECT_STREQ(combo.sValue, "b");
    EXPECT_TRUE(IsZeroFilledBehindText(combo.sValue));
    ASSERT_EQ(combo.uiSelectionListSize, 2u);
    EXPECT_STREQ(combo.pSelectionList[0].sValue, "Alpha");
    EXPECT_STREQ(combo.pSelectionList[0].sName, "a");
    EXPECT_STREQ(combo.pSelectionList[1].sValue, "Beta");
    EXPECT_STREQ(combo.pSelectionList[1].sName, "b");
    EXPECT_TRUE(IsZeroFilledBehindText(combo.pSelectionList[1].sValue));
    EXPECT_TRUE(IsZeroFilledBehindText(combo.pSelectionList[1].sName));
}

TEST_F(PropertyPageKinds, SelectionNamingNoItemShowsEmptyValue)
{
    ASSERT_EQ(m_pItems[4].ePropertyType, ePluginProperty_Radio);
    const TPropertyRadio& radio = *static_cast<const TPropertyRadio*>(m_pItems[4].pContent);
    // The former item "x" is gone with the replaced list, and the record must show an empty value
    // rather than the stale identifier.
    EXPECT_STREQ(radio.sValue, "");
    EXPECT_TRUE(IsZeroFilledBehindText(radio.sValue));
    EXPECT_EQ(radio.uiSelectionListSize, 0u);
    // An empty selection list is still a non-null pointer, with the count of 0 as the only sign
    // that it has no entries.
    EXPECT_NE(radio.pSelectionList, nullptr);
}

TEST_F(PropertyPageKinds, NumericKindsCarryRangeAndSteps)
{
    ASSERT_EQ(m_pItems[3].ePropertyType, ePluginProperty_Slider);
    const TPropertySlider& slider = *static_cast<const TPropertySlider*>(m_pItems[3].pContent);
    EXPECT_EQ(slider.llValue, -3);
    EXPECT_EQ(slider.llMaxValue, 5000000000LL);
    EXPECT_EQ(slider.llMinValue, -5);
    // The steps 2 and 10 differ from each other and from the 1 seen in the plug-in's spin boxes,
    // so mixed-up or defaulted fields are noticed.
    EXPECT_EQ(slider.llStepValue, 2);
    EXPECT_EQ(slider.llPageStepValue, 10);

    // A server port shows as a spin box.
    ASSERT_EQ(m_pItems[5].ePropertyType, ePluginProperty_SpinBox);
    const TPropertySpinBox& spin = *static_cast<const TPropertySpinBox*>(m_pItems[5].pContent);
    EXPECT_EQ(spin.llValue, 80);
    EXPECT_EQ(spin.llMaxValue, 65535);
    EXPECT_EQ(spin.llMinValue, 1);
    EXPECT_EQ(spin.llStepValue, 5);
}

TEST(PropertyPage, ModelWithoutDescriptorsHandsOutAnEmptyAllocatedPage)
{
    CBareModel model;
    TPropertyUIInfo* pItems = nullptr;
    // Starts at 77 so that the 0 checked below must have been written by the call.
    unsigned int uiSize = 77;
    ASSERT_TRUE(model.CreateSourcePropertyList(&pItems, &uiSize));
    EXPECT_EQ(uiSize, 0u);
    // With no descriptors the call still succeeds and hands out a pointer that has to be released
    // with a count of 0. A model without filter profiles answers false and null instead.
    EXPECT_NE(pItems, nullptr);
    EXPECT_TRUE(model.ReleaseSourcePropertyList(&pItems, 0));
    EXPECT_EQ(pItems, nullptr);

    TChannelProperty* pPages = nullptr;
    ASSERT_TRUE(model.CreateChannelPropertyList(&pPages, &uiSize));
    EXPECT_EQ(uiSize, 0u);
    EXPECT_NE(pPages, nullptr);
    EXPECT_TRUE(model.ReleaseChannelPropertyList(&pPages, 0));
    EXPECT_EQ(pPages, nullptr);
}

TEST(PropertyPage, ChannelPageListsKeysInByteOrderWithTheirKinds)
{
    CBareModel model;
    CPropertyComboBox* pComboBox = new CPropertyComboBox;
    pComboBox->SetPropertyID("MODE");
    pComboBox->SetItems({{"on", "On"}});
    model.AddChannelProperty("b_TYPE", pComboBox);
    // Added second but expected first: 'B' is 0x42 and 'b' is 0x62, so byte order puts "B_TYPE"
    // ahead. An order that ignores case would treat the two keys as equal.
    model.AddChannelProperty("B_TYPE", new CPropertyCheckBox);

    TChannelProperty* pPages = nullptr;
    unsigned int uiSize = 0;
    ASSERT_TRUE(model.CreateChannelPropertyList(&pPages, &uiSize));
    ASSERT_EQ(uiSize, 2u);
    EXPECT_STREQ(pPages[0].sPluginID, "B_TYPE");
    ASSERT_EQ(pPages[0].uiSize, 1u);
    EXPECT_EQ(pPages[0].pPropertyItem[0].ePropertyType, ePluginProperty_CheckBox);
    EXPECT_STREQ(pPages[1].sPluginID, "b_TYPE");
    ASSERT_EQ(pPages[1].uiSize, 1u);
    const TPropertyComboBox& combo = *static_cast<const TPropertyComboBox*>(pPages[1].pPropertyItem[0].pContent);
    // No selection was set, so the first item's identifier is the current value.
    EXPECT_STREQ(combo.sValue, "on");
    ASSERT_EQ(combo.uiSelectionListSize, 1u);
    EXPECT_STREQ(combo.pSelectionList[0].sValue, "On");

    EXPECT_TRUE(model.ReleaseChannelPropertyList(&pPages, uiSize));
    EXPECT_EQ(pPages, nullptr);
}

}  // namespace
