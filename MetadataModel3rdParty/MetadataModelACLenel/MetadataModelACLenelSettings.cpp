// The Lenel model's settings (the listening port, the allowed senders and transport security;
// each channel's panel and device) and its filter profile.
#include <memory>
#include <string>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/MetadataModelACLenel.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/PropAllowedSenders.h"
#include "MetadataModelBase/PropertyNumeric.h"
#include "MetadataModelBase/PropertySelection.h"

namespace {

std::unique_ptr<CMetadataProperty> MakeSpinBox(const Lenel::T_SETTING& setting)
{
    std::unique_ptr<CPropertySpinBox> pSpinBox(new CPropertySpinBox);
    pSpinBox->SetPropertyID(setting.sID);
    pSpinBox->SetCaption(setting.sCaption);
    pSpinBox->SetMinimum(setting.llMinimum);
    pSpinBox->SetMaximum(setting.llMaximum);
    pSpinBox->SetValue(setting.llDefault);
    return pSpinBox;
}

template <typename TLineEdit>
std::unique_ptr<CMetadataProperty> MakeLineEdit(const Lenel::T_SETTING& setting)
{
    std::unique_ptr<TLineEdit> pEdit(new TLineEdit);
    pEdit->SetPropertyID(setting.sID);
    pEdit->SetCaption(setting.sCaption);
    pEdit->SetMaxLength(static_cast<unsigned int>(setting.llMaximum));
    pEdit->SetMinLength(static_cast<unsigned int>(setting.llMinimum));
    return pEdit;
}

std::unique_ptr<CMetadataProperty> MakeComboBox(const Lenel::T_SETTING& setting)
{
    std::unique_ptr<CPropertyComboBox> pCombo(new CPropertyComboBox);
    pCombo->SetPropertyID(setting.sID);
    pCombo->SetCaption(setting.sCaption);
    std::vector<T_SELECT_ITEM> vItems;
    for (unsigned int i = 0; i < setting.uiChoiceCount; ++i) {
        vItems.push_back(T_SELECT_ITEM{setting.pChoices[i].sValue, setting.pChoices[i].sName});
    }
    pCombo->SetItems(vItems);
    return pCombo;
}

std::unique_ptr<CMetadataProperty> MakeProperty(const Lenel::T_SETTING& setting)
{
    switch (setting.eKind) {
    case Lenel::eSenderList:
        return MakeLineEdit<CPropAllowedSenders>(setting);
    case Lenel::eLineEdit:
        return MakeLineEdit<CPropertyLineEdit>(setting);
    case Lenel::eComboBox:
        return MakeComboBox(setting);
    case Lenel::eSpinBox:
        break;
    }
    return MakeSpinBox(setting);
}

// Hands the descriptor to the list only once the list has room, so nothing leaks if that fails.
void AppendProperty(std::vector<CMetadataProperty*>& vList, std::unique_ptr<CMetadataProperty> pProperty)
{
    vList.push_back(pProperty.get());
    pProperty.release();
}

}  // namespace

// Runs in the constructor, before another thread can reach the model; the lock is taken all the
// same, so the descriptors are never touched without it. Each page lists its settings in the
// table's order.
bool CMetadataModelACLenel::InitPropertyItem()
{
    SysUtils::CriticalSectionLock lock(&m_csSetting);
    std::vector<CMetadataProperty*>& vChannel = m_mapChProperty[Lenel::kChannelPluginID];
    for (const Lenel::T_SETTING& setting : Lenel::kSettings) {
        AppendProperty(setting.ePage == Lenel::eSourcePage ? m_vSourceProperty : vChannel, MakeProperty(setting));
    }
    return true;
}

// The first source descriptor with this identifier, or null.
const CMetadataProperty* CMetadataModelACLenel::FindSourceProperty(const std::string& strPropertyID) const
{
    for (const CMetadataProperty* pProperty : m_vSourceProperty) {
        if (pProperty->GetPropertyID() == strPropertyID) {
            return pProperty;
        }
    }
    return nullptr;
}

// A slider's or a spin box's stored value, whether or not it lies within its range.
long long CMetadataModelACLenel::GetPluginPropertyValue(const std::string& strPropertyID)
{
    SysUtils::CriticalSectionLock lock(&m_csSetting);
    const CPropertyNumeric* pNumeric = dynamic_cast<const CPropertyNumeric*>(FindSourceProperty(strPropertyID));
    return pNumeric != nullptr ? pNumeric->GetValue() : 0;
}

std::string CMetadataModelACLenel::GetPluginPropertyText(const std::string& strPropertyID)
{
    SysUtils::CriticalSectionLock lock(&m_csSetting);
    const CPropertyLineEdit* pLineEdit = dynamic_cast<const CPropertyLineEdit*>(FindSourceProperty(strPropertyID));
    return pLineEdit != nullptr ? pLineEdit->GetText() : std::string();
}

std::string CMetadataModelACLenel::GetPluginPropertyChoice(const std::string& strPropertyID)
{
    SysUtils::CriticalSectionLock lock(&m_csSetting);
    const CPropertySelection* pSelection = dynamic_cast<const CPropertySelection*>(FindSourceProperty(strPropertyID));
    T_METADATA_CONFIG setting;
    return pSelection != nullptr && pSelection->GetPropertySetting(setting) ? setting.strValue : std::string();
}

bool CMetadataModelACLenel::InitFilterProfile()
{
    // The host gets the event lines as they are: the profile names the character set only.
    T_CHANNEL_PROFILE profile;
    profile.strChPluginID = Lenel::kChannelPluginID;
    profile.eLangType = eLang_UTF8;
    profile.uiTransactionTimeout = 0;
    m_vFilterProfile.push_back(profile);
    return true;
}
