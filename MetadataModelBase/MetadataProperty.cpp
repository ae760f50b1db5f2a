/*
 * Holds the editable settings of a plug-in as typed objects that exchange their values with the
 * model as identifier/value text pairs. A write through SetPropertySetting is checked first by
 * IsPropertySettingValid, and a refused text leaves the old value in place. The direct setters
 * store without a check. The server address types add to or reuse the line edit's check, and
 * Duplicate gives each concrete type a copy of its own kind.
 */
#include "MetadataModelBase/MetadataProperty.h"

#include "MetadataModelBase/ValueText.h"

namespace {

// These exact lower-case texts are both written and accepted, so "True" or "1" is refused.
const char* const kTextTrue = "true";
const char* const kTextFalse = "false";

// Reads one number of a dotted IPv4 text the way an unsigned decimal conversion of formatted
// input reads it (leading white space, one optional sign, at least one digit), and accepts it
// only when it is at most 255. A '-' makes every nonzero number wrap far above 255.
bool ReadAddressByte(const char*& p)
{
    const T_DECIMAL_TEXT text = ReadDecimalText(p, 255);
    // Moved on even when the number is refused; the caller stops at the first refusal, so the
    // position no longer matters then.
    p = text.pEnd;
    // "-0" passes as zero, while "-1" is refused here because its magnitude of 1 would look in
    // range below.
    if (!text.bDigits || (text.bNegative && text.ullMagnitude != 0)) {
        return false;
    }
    return text.ullMagnitude <= 255;
}

// Four numbers, each of the first three followed directly by '.'; what follows the fourth is
// not looked at.
bool IsDottedAddress(const std::string& strValue)
{
    const char* p = strValue.c_str();
    for (int i = 0; i < 4; ++i) {
        if (!ReadAddressByte(p)) {
            return false;
        }
        if (i < 3) {
            if (*p != '.') {
                return false;
            }
            ++p;
        }
    }
    return true;
}

}  // namespace

CMetadataProperty::CMetadataProperty()
    : m_bEnable(true), m_ePropertyType(ePluginProperty_None)
{
}

CMetadataProperty::~CMetadataProperty() = default;

std::string CMetadataProperty::GetRefusalReason(const T_METADATA_CONFIG& /*Setting*/) const
{
    return std::string();
}

std::string CMetadataProperty::GetPropertyID() const
{
    return m_strPropertyID;
}

void CMetadataProperty::SetPropertyID(const std::string& strPropertyID)
{
    m_strPropertyID = strPropertyID;
}

std::string CMetadataProperty::GetCaption() const
{
    return m_strCaption;
}

void CMetadataProperty::SetCaption(const std::string& strCaption)
{
    m_strCaption = strCaption;
}

bool CMetadataProperty::IsEnabled() const
{
    return m_bEnable;
}

void CMetadataProperty::SetEnabled(bool bEnabled)
{
    m_bEnable = bEnabled;
}

CPropertyCheckBox::CPropertyCheckBox()
    : m_bChecked(false)
{
}

E_PLUGIN_PROPERTY_TYPE CPropertyCheckBox::GetPropertyType() const
{
    return ePluginProperty_CheckBox;
}

bool CPropertyCheckBox::GetPropertySetting(T_METADATA_CONFIG& Setting) const
{
    Setting.strPropertyID = GetPropertyID();
    Setting.strValue = m_bChecked ? kTextTrue : kTextFalse;
    return true;
}

bool CPropertyCheckBox::SetPropertySetting(const T_METADATA_CONFIG& Setting)
{
    if (!IsPropertySettingValid(Setting)) {
        return false;
    }
    // The check above leaves only two possible texts, so anything other than "true" is "false"
    // here.
    m_bChecked = (Setting.strValue == kTextTrue);
    return true;
}

bool CPropertyCheckBox::IsPropertySettingValid(const T_METADATA_CONFIG& Setting) const
{
    return Setting.strValue == kTextFalse || Setting.strValue == kTextTrue;
}

// The copy is allocated with new and belongs to the caller.
CMetadataProperty* CPropertyCheckBox::Duplicate()
{
    return new CPropertyCheckBox(*this);
}

bool CPropertyCheckBox::IsChecked() const
{
    return m_bChecked;
}

void CPropertyCheckBox::SetChecked(bool bChecked)
{
    m_bChecked = bChecked;
}

CPropertyLineEdit::CPropertyLineEdit()
    : m_uiMaxLength(128), m_uiMinLength(1), m_InputMode(eAny), m_EchoMode(eNormal)
{
}

E_PLUGIN_PROPERTY_TYPE CPropertyLineEdit::GetPropertyType() const
{
    return ePluginProperty_LineEdit;
}

bool CPropertyLineEdit::GetPropertySetting(T_METADATA_CONFIG& Setting) const
{
    Setting.strPropertyID = GetPropertyID();
    // SetText and SetMaxLength do not compare text and limit, so the stored text can be too long.
    // With the default limit of 128, a text of 129 bytes gives false, with the identifier already
    // filled in and the value left as the caller had it.
    if (m_strText.size() > m_uiMaxLength) {
        return false;
    }
    Setting.strValue = m_strText;
    return true;
}

bool CPropertyLineEdit::SetPropertySetting(const T_METADATA_CONFIG& Setting)
{
    if (!IsPropertySettingValid(Setting)) {
        return false;
    }
    m_strText = Setting.strValue;
    return true;
}

bool CPropertyLineEdit::IsPropertySettingValid(const T_METADATA_CONFIG& Setting) const
{
    // Counts bytes, not characters, and the limit itself still passes.
    if (Setting.strValue.size() > m_uiMaxLength) {
        return false;
    }
    if (m_InputMode != eNumberOnly) {
        return true;
    }
    // Digits only: a sign, a space or a decimal point is refused, and an empty text passes.
    for (const char c : Setting.strValue) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

CMetadataProperty* CPropertyLineEdit::Duplicate()
{
    return new CPropertyLineEdit(*this);
}

std::string CPropertyLineEdit::GetText() const
{
    return m_strText;
}

void CPropertyLineEdit::SetText(const std::string& strText)
{
    m_strText = strText;
}

unsigned int CPropertyLineEdit::GetMaxLength() const
{
    return m_uiMaxLength;
}

// Leaves the stored text as it is; a lower limit shows its effect at the next read or write of the
// setting.
void CPropertyLineEdit::SetMaxLength(unsigned int uiMaxLength)
{
    m_uiMaxLength = uiMaxLength;
}

unsigned int CPropertyLineEdit::GetMinLength() const
{
    return m_uiMinLength;
}

void CPropertyLineEdit::SetMinLength(unsigned int uiMinLength)
{
    m_uiMinLength = uiMinLength;
}

E_INPUT_MODE CPropertyLineEdit::GetInputMode() const
{
    return m_InputMode;
}

void CPropertyLineEdit::SetInputMode(E_INPUT_MODE inputMode)
{
    m_InputMode = inputMode;
}

E_ENCODE_MODE CPropertyLineEdit::GetEchoMode() const
{
    return m_EchoMode;
}

void CPropertyLineEdit::SetEchoMode(E_ENCODE_MODE echoMode)
{
    m_EchoMode = echoMode;
}

// Adds no rule of its own, so a host name is held only to the line edit's length and input mode.
bool CPropServerHost::IsPropertySettingValid(const T_METADATA_CONFIG& Setting) const
{
    return CPropertyLineEdit::IsPropertySettingValid(Setting);
}

// Built as this type, since the inherited Duplicate would return a plain line edit.
CMetadataProperty* CPropServerHost::Duplicate()
{
    return new CPropServerHost(*this);
}

bool CPropServerIP::IsPropertySettingValid(const T_METADATA_CONFIG& Setting) const
{
    // Length and input mode come first, so in number-only mode a dotted address fails on its dots.
    if (!CPropertyLineEdit::IsPropertySettingValid(Setting)) {
        return false;
    }
    const std::string& strValue = Setting.strValue;
    // Just these three spellings are known; "LocalHost" goes on to the address check and fails
    // there for want of a digit.
    if (strValue == "localhost" || strValue == "LOCALHOST" || strValue == "Localhost") {
        return true;
    }
    return IsDottedAddress(strValue);
}

// Copying as this type keeps the address check in the duplicate.
CMetadataProperty* CPropServerIP::Duplicate()
{
    return new CPropServerIP(*this);
}
