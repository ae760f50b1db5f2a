// The Lenel model's settings (the listening port, the allowed senders, transport security and
// delivery; each channel's panel and device) and its filter profile.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/MetadataModelACLenel.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/JoinedText.h"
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

// The source descriptors stand in m_vSourceProperty at their table positions (InitPropertyItem
// builds them in table order), so each is read by its position, as the kind the table gives it.
CMetadataModelACLenel::T_SOURCE_VALUES CMetadataModelACLenel::ReadSourceValues() const
{
    static_assert(Lenel::kSettings[Lenel::eListeningPort].eKind == Lenel::eSpinBox, "the port is a number");
    static_assert(Lenel::kSettings[Lenel::eTlsMode].eKind == Lenel::eComboBox, "the mode is a choice");
    static_assert(Lenel::kSettings[Lenel::eDelivery].eKind == Lenel::eComboBox, "the delivery is a choice");
    SysUtils::CriticalSectionLock lock(&m_csSetting);
    T_SOURCE_VALUES values;
    values.llPort = static_cast<const CPropertyNumeric*>(m_vSourceProperty[Lenel::eListeningPort])->GetValue();
    values.strAllowedSenders = SourceText(Lenel::eAllowedSenders);
    values.strTlsMode = SourceChoice(Lenel::eTlsMode);
    values.tls.strCertificate = SourceText(Lenel::eTlsCertificate);
    values.tls.strPrivateKey = SourceText(Lenel::eTlsPrivateKey);
    values.tls.strCA = SourceText(Lenel::eTlsCA);
    values.tls.strSenderNames = SourceText(Lenel::eTlsSenderNames);
    values.strDelivery = SourceChoice(Lenel::eDelivery);
    return values;
}

// A line edit's text (the sender list is one too).
std::string CMetadataModelACLenel::SourceText(Lenel::E_SETTING eSetting) const
{
    return static_cast<const CPropertyLineEdit*>(m_vSourceProperty[eSetting])->GetText();
}

// The value of the item selected in a combo box.
std::string CMetadataModelACLenel::SourceChoice(Lenel::E_SETTING eSetting) const
{
    T_METADATA_CONFIG setting;
    m_vSourceProperty[eSetting]->GetPropertySetting(setting);
    return setting.strValue;
}

// The one place where stored settings are judged before the receiver uses them. A sender list
// that does not parse (stored values are validated, so only a defect leads here) leaves a list
// that refuses every sender rather than the connect.
bool CMetadataModelACLenel::CheckReceiverSettings(const T_SOURCE_VALUES& values, T_RECEIVER_SETTINGS& settings)
{
    settings.iPort = static_cast<int>(values.llPort);
    std::string strError;
    if (!settings.allowList.Parse(values.strAllowedSenders, strError)) {
        fprintf(stderr, "[MetadataModelACLenel] %s (%s) unusable (%s); refusing every sender\n",
                Lenel::SettingCaption(Lenel::eAllowedSenders), Lenel::SettingID(Lenel::eAllowedSenders),
                strError.c_str());
    }
    settings.bAcknowledged = values.strDelivery == Lenel::kDeliveryAcknowledged;
    std::string strFault = LoadTlsContext(values, settings);
    if (values.strDelivery != Lenel::kDeliveryPlain && !settings.bAcknowledged) {
        strFault += (strFault.empty() ? "" : "; ") +
                    FaultText(Lenel::eDelivery, "\"" + values.strDelivery + "\" is no delivery");
    }
    ReportConnectFault(strFault);
    return strFault.empty();
}

// "off" builds nothing: the receiver then serves the plain stream. Answers every fault found,
// each naming its setting, or the empty text when the context is usable.
std::string CMetadataModelACLenel::LoadTlsContext(const T_SOURCE_VALUES& values, T_RECEIVER_SETTINGS& settings)
{
    if (values.strTlsMode == Lenel::kTlsModeOff) {
        return std::string();
    }
    if (values.strTlsMode != Lenel::kTlsModeTls && values.strTlsMode != Lenel::kTlsModeMutual) {
        return FaultText(Lenel::eTlsMode, "\"" + values.strTlsMode + "\" is no mode");
    }
    T_TLS_SETTINGS tls = values.tls;
    tls.bMutual = values.strTlsMode == Lenel::kTlsModeMutual;
    std::shared_ptr<CTlsContext> pTls = std::make_shared<CTlsContext>();
    std::vector<T_TLS_FAULT> vFaults;
    if (pTls->Load(tls, vFaults)) {
        ReportUncheckedCAs(pTls->UncheckedCAs());
        settings.pTls = std::move(pTls);
        return std::string();
    }
    std::string strFaults;
    for (const T_TLS_FAULT& fault : vFaults) {
        strFaults += (strFaults.empty() ? "" : "; ") + FaultText(SettingOf(fault.eInput), fault.strReason);
    }
    return strFaults;
}

std::string CMetadataModelACLenel::FaultText(Lenel::E_SETTING eSetting, const std::string& strReason)
{
    return std::string(Lenel::SettingCaption(eSetting)) + " (" + Lenel::SettingID(eSetting) + "): " + strReason;
}

// The host learns of a refused connect from its false answer, and why from the last error
// message. The reason is said once, and again only when it changes, so a reconnection every
// 10 s does not repeat it.
void CMetadataModelACLenel::ReportConnectFault(const std::string& strFault)
{
    SetConnectFault(strFault);
    if (!strFault.empty() && strFault != m_strSaidConnectFault) {
        fprintf(stderr, "[MetadataModelACLenel] cannot connect: %s\n", strFault.c_str());
    }
    m_strSaidConnectFault = strFault;
}

// An operator who relies on revocation learns which senders it does not cover; said once, and
// again only when it changes, like a refused connect.
void CMetadataModelACLenel::ReportUncheckedCAs(const std::vector<std::string>& vSubjects)
{
    const std::string strNote =
        vSubjects.empty() ? std::string()
                          : FaultText(Lenel::eTlsCA, "no revocation list, so the senders of " + JoinedText(vSubjects) +
                                                         " are not checked for revocation");
    if (!strNote.empty() && strNote != m_strRevocationNote) {
        fprintf(stderr, "[MetadataModelACLenel] %s\n", strNote.c_str());
    }
    m_strRevocationNote = strNote;
}

// A failure of OpenSSL itself is told as one of the mode's: transport security cannot be had.
Lenel::E_SETTING CMetadataModelACLenel::SettingOf(E_TLS_INPUT eInput)
{
    switch (eInput) {
    case eTlsInputCertificate:
        return Lenel::eTlsCertificate;
    case eTlsInputPrivateKey:
        return Lenel::eTlsPrivateKey;
    case eTlsInputCA:
        return Lenel::eTlsCA;
    case eTlsInputSenderNames:
        return Lenel::eTlsSenderNames;
    case eTlsInputLibrary:
        break;
    }
    return Lenel::eTlsMode;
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
