#include "aclhost/PropertyCatalog.h"

#include "aclhost/HostText.h"

#include <cctype>
#include <climits>

namespace {

template <typename T>
void CopyChoices(const T& content, T_PAGE_ITEM& item)
{
    item.strText = HostText::ReadText(content.sValue);
    for (unsigned int i = 0; i < content.uiSelectionListSize; ++i) {
        const TSelectionList& choice = content.pSelectionList[i];
        item.vChoices.push_back({HostText::ReadText(choice.sValue), HostText::ReadText(choice.sName)});
    }
}

template <typename T>
void CopyRange(const T& content, T_PAGE_ITEM& item)
{
    item.llValue = content.llValue;
    item.llMax = content.llMaxValue;
    item.llMin = content.llMinValue;
    item.llStep = content.llStepValue;
}

void CopyContent(const TPropertyUIInfo& info, T_PAGE_ITEM& item)
{
    if (!info.pContent) {
        return;
    }
    switch (info.ePropertyType) {
    case ePluginProperty_CheckBox:
        item.bChecked = static_cast<const TPropertyCheckBox*>(info.pContent)->bChecked;
        break;
    case ePluginProperty_LineEdit: {
        const TPropertyLineEdit& edit = *static_cast<const TPropertyLineEdit*>(info.pContent);
        item.uiMaxLength = edit.uiMaxLength;
        item.uiMinLength = edit.uiMinLength;
        item.strText = HostText::ReadText(edit.sValue);
        item.eInputMode = edit.eInputMode;
        item.eEncodeMode = edit.eEncodeMode;
        break;
    }
    case ePluginProperty_ComboBox:
        CopyChoices(*static_cast<const TPropertyComboBox*>(info.pContent), item);
        break;
    case ePluginProperty_Radio:
        CopyChoices(*static_cast<const TPropertyRadio*>(info.pContent), item);
        break;
    case ePluginProperty_Slider: {
        const TPropertySlider& slider = *static_cast<const TPropertySlider*>(info.pContent);
        CopyRange(slider, item);
        item.llPageStep = slider.llPageStepValue;
        break;
    }
    case ePluginProperty_SpinBox:
        CopyRange(*static_cast<const TPropertySpinBox*>(info.pContent), item);
        break;
    default:
        break;
    }
}

T_PAGE_ITEM CopyItem(const TPropertyUIInfo& info)
{
    T_PAGE_ITEM item;
    item.strUID = HostText::ReadText(info.sUID);
    item.strCaption = HostText::ReadText(info.sName);
    item.bEnable = info.bEnable;
    item.eType = info.ePropertyType;
    CopyContent(info, item);
    return item;
}

// Hands a page back to the model however the copying ends.
template <typename T, typename Release>
class CPageGuard {
public:
    CPageGuard(T*& pPage, unsigned int& uiSize, Release fnRelease)
        : m_pPage(pPage), m_uiSize(uiSize), m_fnRelease(fnRelease) {}
    ~CPageGuard() { m_fnRelease(&m_pPage, m_uiSize); }
    CPageGuard(const CPageGuard&) = delete;
    CPageGuard& operator=(const CPageGuard&) = delete;

private:
    T*& m_pPage;
    unsigned int& m_uiSize;
    Release m_fnRelease;
};

// A plain decimal integer with an optional minus sign, as the page's numbers are.
bool ReadInteger(const std::string& strValue, long long& llValue)
{
    const bool bNegative = !strValue.empty() && strValue.front() == '-';
    const unsigned long long ullLimit = bNegative ? 1ULL + LLONG_MAX : LLONG_MAX;
    unsigned long long ullMagnitude = 0;
    if (HostText::ReadDecimal(strValue.substr(bNegative ? 1 : 0), ullLimit, ullMagnitude) != HostText::eDecimalValid) {
        return false;
    }
    llValue = bNegative ? static_cast<long long>(0 - ullMagnitude) : static_cast<long long>(ullMagnitude);
    return true;
}

bool CheckLineEdit(const T_PAGE_ITEM& item, const std::string& strValue)
{
    if (strValue.size() > item.uiMaxLength) {
        return false;
    }
    return item.eInputMode != eNumberOnly || strValue.find_first_not_of("0123456789") == std::string::npos;
}

bool CheckChoice(const T_PAGE_ITEM& item, const std::string& strValue)
{
    for (const T_PAGE_CHOICE& choice : item.vChoices) {
        if (choice.strID == strValue) {
            return true;
        }
    }
    return false;
}

}  // namespace

CPropertyCatalog CPropertyCatalog::Read(IPluginModel2& model)
{
    CPropertyCatalog catalog;
    {
        TPropertyUIInfo* pSource = nullptr;
        unsigned int uiSize = 0;
        model.CreateSourcePropertyList(&pSource, &uiSize);
        CPageGuard guard(pSource, uiSize, [&model](TPropertyUIInfo** pp, unsigned int n) {
            model.ReleaseSourcePropertyList(pp, n);
        });
        for (unsigned int i = 0; pSource && i < uiSize; ++i) {
            catalog.m_vSourcePage.push_back(CopyItem(pSource[i]));
        }
    }
    TChannelProperty* pChannels = nullptr;
    unsigned int uiSize = 0;
    model.CreateChannelPropertyList(&pChannels, &uiSize);
    CPageGuard guard(pChannels, uiSize, [&model](TChannelProperty** pp, unsigned int n) {
        model.ReleaseChannelPropertyList(pp, n);
    });
    for (unsigned int i = 0; pChannels && i < uiSize; ++i) {
        T_CHANNEL_PAGE page;
        page.strPluginID = HostText::ReadText(pChannels[i].sPluginID);
        for (unsigned int j = 0; pChannels[i].pPropertyItem && j < pChannels[i].uiSize; ++j) {
            page.vItems.push_back(CopyItem(pChannels[i].pPropertyItem[j]));
        }
        catalog.m_vChannelPages.push_back(page);
    }
    return catalog;
}

const T_PAGE_ITEM* CPropertyCatalog::FindSourceItem(const std::string& strUID) const
{
    for (const T_PAGE_ITEM& item : m_vSourcePage) {
        if (item.strUID == strUID) {
            return &item;
        }
    }
    return nullptr;
}

namespace {

bool IsNumber(const T_PAGE_ITEM& item)
{
    return item.eType == ePluginProperty_SpinBox || item.eType == ePluginProperty_Slider;
}

bool CaptionNamesAPort(const std::string& strCaption)
{
    std::string strLower = strCaption;
    for (char& c : strLower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return strLower.find("port") != std::string::npos;
}

}  // namespace

std::string CPropertyCatalog::FindPortSetting() const
{
    for (const T_PAGE_ITEM& item : m_vSourcePage) {
        if (IsNumber(item) && CaptionNamesAPort(item.strCaption)) {
            return item.strUID;
        }
    }
    return std::string();
}

std::vector<std::string> CPropertyCatalog::FindChannelNumberSettings() const
{
    std::vector<std::string> vIDs;
    if (m_vChannelPages.empty()) {
        return vIDs;
    }
    for (const T_PAGE_ITEM& item : m_vChannelPages.front().vItems) {
        if (IsNumber(item) && vIDs.size() < 2) {
            vIDs.push_back(item.strUID);
        }
    }
    return vIDs;
}

const T_PAGE_ITEM* CPropertyCatalog::FindChannelItem(const std::string& strPluginID,
                                                     const std::string& strUID) const
{
    for (const T_CHANNEL_PAGE& page : m_vChannelPages) {
        if (page.strPluginID != strPluginID) {
            continue;
        }
        for (const T_PAGE_ITEM& item : page.vItems) {
            if (item.strUID == strUID) {
                return &item;
            }
        }
    }
    return nullptr;
}

bool CPropertyCatalog::Check(const T_PAGE_ITEM& item, const std::string& strValue, std::string& strCanonical)
{
    strCanonical = strValue;
    switch (item.eType) {
    case ePluginProperty_CheckBox:
        return strValue == "true" || strValue == "false";
    case ePluginProperty_LineEdit:
        return CheckLineEdit(item, strValue);
    case ePluginProperty_ComboBox:
    case ePluginProperty_Radio:
        return CheckChoice(item, strValue);
    case ePluginProperty_Slider:
    case ePluginProperty_SpinBox: {
        long long llValue = 0;
        if (!ReadInteger(strValue, llValue) || llValue < item.llMin || llValue > item.llMax) {
            return false;
        }
        strCanonical = std::to_string(llValue);
        return true;
    }
    default:
        return true;
    }
}

std::string CPropertyCatalog::DescribeAccepted(const T_PAGE_ITEM& item)
{
    switch (item.eType) {
    case ePluginProperty_CheckBox:
        return "accepted values true, false";
    case ePluginProperty_LineEdit:
        return "accepted text of at most " + std::to_string(item.uiMaxLength) + " bytes" +
               (item.eInputMode == eNumberOnly ? ", digits only" : "");
    case ePluginProperty_ComboBox:
    case ePluginProperty_Radio: {
        std::string strIDs;
        for (const T_PAGE_CHOICE& choice : item.vChoices) {
            strIDs += (strIDs.empty() ? "" : ", ") + choice.strID;
        }
        return "accepted values " + (strIDs.empty() ? std::string("(none)") : strIDs);
    }
    case ePluginProperty_Slider:
    case ePluginProperty_SpinBox:
        return "accepted range " + std::to_string(item.llMin) + ".." + std::to_string(item.llMax) +
               " (whole numbers)";
    default:
        return "no accepted values are known";
    }
}

const char* CPropertyCatalog::KindName(EPluginPropertyType eType)
{
    switch (eType) {
    case ePluginProperty_CheckBox:
        return "check_box";
    case ePluginProperty_LineEdit:
        return "line_edit";
    case ePluginProperty_ComboBox:
        return "combo_box";
    case ePluginProperty_Slider:
        return "slider";
    case ePluginProperty_Radio:
        return "radio";
    case ePluginProperty_SpinBox:
        return "spin_box";
    default:
        return "unknown";
    }
}
