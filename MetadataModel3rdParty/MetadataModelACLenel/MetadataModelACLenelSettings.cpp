// The Lenel model's settings (the listening port and the allowed senders; each channel's panel
// and device) and its filter profile.
#include <memory>
#include <string>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/MetadataModelACLenel.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/PropAllowedSenders.h"
#include "MetadataModelBase/PropertyNumeric.h"

namespace {

const char* const kChannelPluginID = "ID_AC_LENEL_CH";
const long long kMaxPanelOrDeviceID = 1073741824;  // 2^30
const unsigned int kMaxAllowedSendersLength = 256;  // the whole value array of a host record

std::unique_ptr<CPropertySpinBox> MakeSpinBox(const std::string& strID, const std::string& strCaption,
                                              long long llMinimum, long long llMaximum, long long llValue)
{
    std::unique_ptr<CPropertySpinBox> pSpinBox(new CPropertySpinBox);
    pSpinBox->SetPropertyID(strID);
    pSpinBox->SetCaption(strCaption);
    pSpinBox->SetMinimum(llMinimum);
    pSpinBox->SetMaximum(llMaximum);
    pSpinBox->SetValue(llValue);
    return pSpinBox;
}

// Empty by default: stored settings from before the list existed keep accepting every sender.
std::unique_ptr<CPropAllowedSenders> MakeAllowedSenders()
{
    std::unique_ptr<CPropAllowedSenders> pList(new CPropAllowedSenders);
    pList->SetPropertyID("UID_AC_LENEL_ALLOWED_SENDERS");
    pList->SetCaption("Allowed Senders");
    pList->SetMaxLength(kMaxAllowedSendersLength);
    pList->SetMinLength(0);
    return pList;
}

// Hands the descriptor to the list only once the list has room, so nothing leaks if that fails.
template <typename T>
void AppendProperty(std::vector<CMetadataProperty*>& vList, std::unique_ptr<T> pProperty)
{
    vList.push_back(pProperty.get());
    pProperty.release();
}

}  // namespace

// Runs in the constructor, before another thread can reach the model; the lock is taken all the
// same, so the descriptors are never touched without it.
bool CMetadataModelACLenel::InitPropertyItem()
{
    SysUtils::CriticalSectionLock lock(&m_csSetting);
    AppendProperty(m_vSourceProperty, MakeSpinBox("UID_AC_LENEL_LISTENING_PORT", "Listening Port", 1024, 65535, 7000));
    AppendProperty(m_vSourceProperty, MakeAllowedSenders());

    // Panel before device: a channel's default list follows this order, and event matching
    // reads the panel at position 0 and the device at position 1.
    std::vector<CMetadataProperty*>& vChannel = m_mapChProperty[kChannelPluginID];
    AppendProperty(vChannel, MakeSpinBox("UID_AC_LENEL_CH_PANEL", "Panel ID", 1, kMaxPanelOrDeviceID, 1));
    AppendProperty(vChannel, MakeSpinBox("UID_AC_LENEL_CH_DEVICE", "Device ID", 1, kMaxPanelOrDeviceID, 1));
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

bool CMetadataModelACLenel::InitFilterProfile()
{
    // The host gets the event lines as they are: the profile names the character set only.
    T_CHANNEL_PROFILE profile;
    profile.strChPluginID = kChannelPluginID;
    profile.eLangType = eLang_UTF8;
    profile.uiTransactionTimeout = 0;
    m_vFilterProfile.push_back(profile);
    return true;
}
