/*
 * Checks the numeric properties: spin box, slider and server port. Their values are set as numbers
 * and exchanged as decimal text. Reading is lenient, taking a leading integer and ignoring the
 * rest, and the result is then held against the minimum and maximum; the port adds its own limits
 * of 1 to 65535. The setters do not enforce the range, so a property can hold a value it refuses
 * to hand out. Validation and storing must agree on each text, and a refused text must not touch
 * the stored number.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MetadataModelBase/PropertyNumeric.h"

namespace {

T_METADATA_CONFIG Value(const std::string& strValue)
{
    return T_METADATA_CONFIG{"ANY_OTHER_ID", strValue};
}

struct NumericCase {
    const char* szValue;
    bool bValid;
    long long llStored;  // the value after storing, when valid
};

// Checks validation and storing of every case; a rejected value leaves the previous one.
void ExpectNumericRule(CPropertyNumeric& numeric, const NumericCase* pCases, std::size_t uiCount)
{
    // Lies outside every range and outside 32 bits, so no case can store it by chance. Setting it
    // works because SetValue does not check the range.
    const long long llPrevious = -123456789012LL;
    for (std::size_t i = 0; i < uiCount; ++i) {
        const NumericCase& c = pCases[i];
        SCOPED_TRACE(std::string("value '") + c.szValue + "'");
        numeric.SetValue(llPrevious);
        EXPECT_EQ(numeric.IsPropertySettingValid(Value(c.szValue)), c.bValid);
        EXPECT_EQ(numeric.SetPropertySetting(Value(c.szValue)), c.bValid);
        EXPECT_EQ(numeric.GetValue(), c.bValid ? c.llStored : llPrevious);
    }
}

TEST(SpinBox, AcceptsLeadingIntegerInRange)
{
    CPropertySpinBox spin;
    spin.SetMinimum(1024);
    spin.SetMaximum(65535);
    // Text without a number reads as 0 and fails here only because 0 is below 1024. 4294975376 is
    // 2^32 + 8080: cut to 32 bits it would become a valid 8080, but it is limited to 2147483647
    // instead and so exceeds the maximum.
    const NumericCase cases[] = {
        {"1024", true, 1024},   {"65535", true, 65535}, {"1023", false, 0},     {"65536", false, 0},
        {"8080abc", true, 8080}, {" +8080", true, 8080}, {"08080", true, 8080},  {"\t8080 9", true, 8080},
        {"", false, 0},          {"abc", false, 0},      {"-8080", false, 0},    {"+-8080", false, 0},
        {"99999999999", false, 0}, {"4294975376", false, 0},
    };
    ExpectNumericRule(spin, cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(SpinBox, TextWithoutDigitsReadsAsZero)
{
    CPropertySpinBox spin;
    spin.SetMinimum(0);
    spin.SetMaximum(10);
    // The same kind of text as above is now accepted, since the range includes the 0 it reads as.
    // A caller cannot tell "abc" from a real 0 by the result.
    const NumericCase cases[] = {{"abc", true, 0}, {"", true, 0}, {"-", true, 0}, {"-0", true, 0}, {"11", false, 0}};
    ExpectNumericRule(spin, cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(SpinBox, OutOfRangeNumbersClampToInt32Ends)
{
    CPropertySpinBox spin;
    // Wider than 32 bits on purpose, so that the limits of the text conversion show and not those
    // of the property: 2147483648 is stored as 2147483647.
    spin.SetMinimum(-10000000000LL);
    spin.SetMaximum(10000000000LL);
    const NumericCase cases[] = {
        {"99999999999", true, 2147483647LL},
        {"-99999999999", true, -2147483648LL},
        {"2147483648", true, 2147483647LL},
        {"-2147483649", true, -2147483648LL},
    };
    ExpectNumericRule(spin, cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(SpinBox, ProducesDecimalOnlyWhileValueIsInRange)
{
    CPropertySpinBox fresh;
    T_METADATA_CONFIG setting = {"stale", "stale"};
    // A new spin box holds a value below its default minimum of 100, so it fails until a value is
    // set. The outputs are still written, with "0" as the value.
    EXPECT_FALSE(fresh.GetPropertySetting(setting));
    EXPECT_EQ(setting.strPropertyID, "");
    EXPECT_EQ(setting.strValue, "0");
    EXPECT_EQ(fresh.GetPropertyType(), ePluginProperty_SpinBox);
    EXPECT_EQ(fresh.GetMinimum(), 100);
    EXPECT_EQ(fresh.GetMaximum(), 1000);
    EXPECT_EQ(fresh.GetSingleStep(), 1);

    CPropertySpinBox spin;
    spin.SetPropertyID("UID_SPIN");
    spin.SetMinimum(1);
    spin.SetMaximum(100);
    // Accepted although the maximum is 100; the range is checked when the setting is produced, and
    // the 5000 is then not handed out.
    spin.SetValue(5000);
    EXPECT_EQ(spin.GetValue(), 5000);
    EXPECT_FALSE(spin.GetPropertySetting(setting));
    EXPECT_EQ(setting.strPropertyID, "UID_SPIN");
    EXPECT_EQ(setting.strValue, "0");

    spin.SetMinimum(-10);
    spin.SetMaximum(10);
    spin.SetValue(-5);
    EXPECT_TRUE(spin.GetPropertySetting(setting));
    EXPECT_EQ(setting.strValue, "-5");

    // Written as a subtraction because 9223372036854775808 does not fit a long long, so its
    // negation cannot be written directly. Producing text covers the full 64 bits, unlike reading
    // it.
    spin.SetMinimum(-9223372036854775807LL - 1);
    spin.SetMaximum(9223372036854775807LL);
    spin.SetValue(-9223372036854775807LL - 1);
    EXPECT_TRUE(spin.GetPropertySetting(setting));
    EXPECT_EQ(setting.strValue, "-9223372036854775808");

    // Minimum above maximum: nothing is valid.
    spin.SetMinimum(10);
    spin.SetMaximum(5);
    EXPECT_FALSE(spin.IsPropertySettingValid(Value("7")));
}

TEST(Slider, FreshSliderProducesZeroAndSucceeds)
{
    CPropertySlider slider;
    T_METADATA_CONFIG setting = {"stale", "stale"};
    // Unlike the spin box, the slider's default range of 0 to 100 includes its starting value, so
    // this succeeds at once.
    EXPECT_TRUE(slider.GetPropertySetting(setting));
    EXPECT_EQ(setting.strPropertyID, "");
    EXPECT_EQ(setting.strValue, "0");
    EXPECT_EQ(slider.GetPropertyType(), ePluginProperty_Slider);
    EXPECT_EQ(slider.GetMinimum(), 0);
    EXPECT_EQ(slider.GetMaximum(), 100);
    EXPECT_EQ(slider.GetPageStep(), 1);

    const NumericCase cases[] = {{"100", true, 100}, {"101", false, 0}, {" 42%", true, 42}, {"-1", false, 0}};
    ExpectNumericRule(slider, cases, sizeof(cases) / sizeof(cases[0]));
}

TEST(ServerPort, RequiresPortNumberWithinSpinBoxRange)
{
    CPropServerPort port;
    // The range is set wider than valid ports at both ends, so the refusals of 0, 65536 and 70000
    // must come from the port rule. "abc" reads as 0 and fails by the same rule.
    port.SetMinimum(0);
    port.SetMaximum(100000);
    const NumericCase cases[] = {
        {"0", false, 0}, {"70000", false, 0}, {"65536", false, 0}, {"1", true, 1}, {"65535", true, 65535},
        {"7000", true, 7000}, {"abc", false, 0}, {"-1", false, 0},
    };
    ExpectNumericRule(port, cases, sizeof(cases) / sizeof(cases[0]));

    // Now the range is the stricter one: 1999 is a valid port but lies below the minimum, so both
    // rules have to hold.
    port.SetMinimum(2000);
    const NumericCase narrow[] = {{"1999", false, 0}, {"2000", true, 2000}};
    ExpectNumericRule(port, narrow, sizeof(narrow) / sizeof(narrow[0]));
    EXPECT_EQ(port.GetPropertyType(), ePluginProperty_SpinBox);
}

TEST(NumericDuplicate, CopiesAllFieldsAndStaysIndependent)
{
    CPropertySlider slider;
    slider.SetPropertyID("UID_SLIDER");
    slider.SetCaption("Level");
    slider.SetEnabled(false);
    slider.SetMinimum(-5);
    slider.SetMaximum(50);
    slider.SetValue(7);
    slider.SetSingleStep(2);
    slider.SetPageStep(10);
    std::unique_ptr<CMetadataProperty> pCopy(slider.Duplicate());
    auto* pSlider = dynamic_cast<CPropertySlider*>(pCopy.get());
    ASSERT_NE(pSlider, nullptr);
    EXPECT_EQ(pSlider->GetPropertyID(), "UID_SLIDER");
    EXPECT_EQ(pSlider->GetCaption(), "Level");
    EXPECT_FALSE(pSlider->IsEnabled());
    EXPECT_EQ(pSlider->GetMinimum(), -5);
    EXPECT_EQ(pSlider->GetMaximum(), 50);
    EXPECT_EQ(pSlider->GetValue(), 7);
    EXPECT_EQ(pSlider->GetSingleStep(), 2);
    EXPECT_EQ(pSlider->GetPageStep(), 10);
    EXPECT_TRUE(pSlider->SetPropertySetting(Value("8")));
    // The copy now holds 8 while the slider keeps 7; the next two lines check the other direction
    // with the maximum.
    EXPECT_EQ(slider.GetValue(), 7);
    slider.SetMaximum(5);
    EXPECT_EQ(pSlider->GetMaximum(), 50);

    CPropServerPort port;
    port.SetMinimum(0);
    port.SetMaximum(100000);
    port.SetValue(7000);
    std::unique_ptr<CMetadataProperty> pPortCopy(port.Duplicate());
    auto* pPort = dynamic_cast<CPropServerPort*>(pPortCopy.get());
    ASSERT_NE(pPort, nullptr);
    EXPECT_EQ(pPort->GetValue(), 7000);
    // The copy keeps the port rule.
    EXPECT_FALSE(pPort->SetPropertySetting(Value("0")));
    // The copied range starts at 0, so only the port rule could refuse "0", and the refusal left
    // the copied value alone.
    EXPECT_EQ(pPort->GetValue(), 7000);

    CPropertySpinBox spin;
    std::unique_ptr<CMetadataProperty> pSpinCopy(spin.Duplicate());
    auto* pSpin = dynamic_cast<CPropertySpinBox*>(pSpinCopy.get());
    ASSERT_NE(pSpin, nullptr);
    // CPropServerPort reports the spin box type as well, so the class has to be told apart by a
    // cast: a plain spin box must not come back as a port.
    EXPECT_EQ(dynamic_cast<CPropServerPort*>(pSpin), nullptr);
    EXPECT_EQ(pSpin->GetMinimum(), 100);
}

}  // namespace
