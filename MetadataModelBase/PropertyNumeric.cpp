/*
 * Keeps an integer setting within a range and converts it to and from its text. A text passes
 * through ReadValue to the virtual IsPropertySettingValid, and SetPropertySetting stores the
 * number only if that accepts it, so a derived check also governs storing. GetPropertySetting
 * tests the held value again, because the setters change value and bounds unchecked.
 */
#include "MetadataModelBase/PropertyNumeric.h"

#include <string>

#include "MetadataModelBase/ValueText.h"

// The maximum comes first: the slider's (100, 0) means 0 to 100. The value starts at 0 whatever
// the range.
CPropertyNumeric::CPropertyNumeric(long long llMaximum, long long llMinimum)
    : m_llValue(0), m_llMaximum(llMaximum), m_llMinimum(llMinimum), m_llSingleStep(1)
{
}

bool CPropertyNumeric::GetPropertySetting(T_METADATA_CONFIG& Setting) const
{
    Setting.strPropertyID = GetPropertyID();
    Setting.strValue = "0";
    // Out of range, the text stays "0" and the result is false; a slider really holding 0 gives
    // the same text with true, so only the result tells them apart.
    if (!IsInRange(m_llValue)) {
        return false;
    }
    Setting.strValue = std::to_string(m_llValue);
    return true;
}

bool CPropertyNumeric::SetPropertySetting(const T_METADATA_CONFIG& Setting)
{
    if (!IsPropertySettingValid(Setting)) {
        return false;
    }
    m_llValue = ReadValue(Setting);
    return true;
}

bool CPropertyNumeric::IsPropertySettingValid(const T_METADATA_CONFIG& Setting) const
{
    // The number is judged, not the text: "50x" counts as 50, and "abc" as 0, which a range of 0
    // to 100 accepts.
    return IsInRange(ReadValue(Setting));
}

long long CPropertyNumeric::ReadValue(const T_METADATA_CONFIG& Setting)
{
    return ReadLeadingInt32(Setting.strValue);
}

bool CPropertyNumeric::IsInRange(long long llValue) const
{
    return m_llMinimum <= llValue && llValue <= m_llMaximum;
}

long long CPropertyNumeric::GetValue() const
{
    return m_llValue;
}

void CPropertyNumeric::SetValue(long long llValue)
{
    m_llValue = llValue;
}

long long CPropertyNumeric::GetMaximum() const
{
    return m_llMaximum;
}

void CPropertyNumeric::SetMaximum(long long llMaximum)
{
    m_llMaximum = llMaximum;
}

long long CPropertyNumeric::GetMinimum() const
{
    return m_llMinimum;
}

void CPropertyNumeric::SetMinimum(long long llMinimum)
{
    m_llMinimum = llMinimum;
}

long long CPropertyNumeric::GetSingleStep() const
{
    return m_llSingleStep;
}

void CPropertyNumeric::SetSingleStep(long long llSingleStep)
{
    m_llSingleStep = llSingleStep;
}

CPropertySlider::CPropertySlider()
    : CPropertyNumeric(100, 0), m_llPageStep(1)
{
}

E_PLUGIN_PROPERTY_TYPE CPropertySlider::GetPropertyType() const
{
    return ePluginProperty_Slider;
}

CMetadataProperty* CPropertySlider::Duplicate()
{
    return new CPropertySlider(*this);
}

long long CPropertySlider::GetPageStep() const
{
    return m_llPageStep;
}

void CPropertySlider::SetPageStep(long long llPageStep)
{
    m_llPageStep = llPageStep;
}

CPropertySpinBox::CPropertySpinBox()
    : CPropertyNumeric(1000, 100)
{
}

E_PLUGIN_PROPERTY_TYPE CPropertySpinBox::GetPropertyType() const
{
    return ePluginProperty_SpinBox;
}

CMetadataProperty* CPropertySpinBox::Duplicate()
{
    return new CPropertySpinBox(*this);
}

bool CPropServerPort::IsPropertySettingValid(const T_METADATA_CONFIG& Setting) const
{
    // Both tests must pass: under the initial range of 100 to 1000, port 8080 is refused until the
    // maximum is raised.
    if (!CPropertySpinBox::IsPropertySettingValid(Setting)) {
        return false;
    }
    const long long llPort = ReadValue(Setting);
    return llPort >= 1 && llPort <= 65535;
}

CMetadataProperty* CPropServerPort::Duplicate()
{
    // Without this override a copy would be a plain CPropertySpinBox and lose the port check.
    return new CPropServerPort(*this);
}
