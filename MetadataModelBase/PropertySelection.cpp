/*
 * Holds a list of items and the identifier of the selected one, and decides which identifiers may
 * be selected. SetPropertySetting refuses an unknown identifier and leaves the selection alone,
 * while SetCurrentSelectedID may move it to the first item. HasItem, a linear search, backs the
 * checks on both storing and reporting.
 */
#include "MetadataModelBase/PropertySelection.h"

#include <utility>

// The text pointer is kept, not copied, so it must outlive the object and its duplicates; the
// derived classes pass literals.
CPropertySelection::CPropertySelection(E_PLUGIN_PROPERTY_TYPE eType, const char* szNoSelectionText,
                                       bool bFallBackToFirst)
    : m_eKind(eType), m_szNoSelectionText(szNoSelectionText), m_bFallBackToFirst(bFallBackToFirst)
{
}

E_PLUGIN_PROPERTY_TYPE CPropertySelection::GetPropertyType() const
{
    return m_eKind;
}

bool CPropertySelection::GetPropertySetting(T_METADATA_CONFIG& Setting) const
{
    Setting.strPropertyID = GetPropertyID();
    Setting.strValue = m_szNoSelectionText;
    // The held identifier can be stale, since SetItems with an empty list does not clear it.
    if (!HasItem(m_strCurrentID)) {
        return false;
    }
    Setting.strValue = m_strCurrentID;
    return true;
}

bool CPropertySelection::SetPropertySetting(const T_METADATA_CONFIG& Setting)
{
    if (!IsPropertySettingValid(Setting)) {
        return false;
    }
    m_strCurrentID = Setting.strValue;
    return true;
}

bool CPropertySelection::IsPropertySettingValid(const T_METADATA_CONFIG& Setting) const
{
    return HasItem(Setting.strValue);
}

bool CPropertySelection::SetItems(std::vector<T_SELECT_ITEM> vItems)
{
    // Compares each pair before anything is stored, so a refused list, such as "a", "b", "a",
    // leaves the old items and selection in place.
    for (std::size_t i = 0; i < vItems.size(); ++i) {
        for (std::size_t j = i + 1; j < vItems.size(); ++j) {
            if (vItems[i].strItemID == vItems[j].strItemID) {
                return false;
            }
        }
    }
    m_vItems = std::move(vItems);
    if (!m_vItems.empty()) {
        m_strCurrentID = m_vItems.front().strItemID;
    }
    return true;
}

bool CPropertySelection::GetItems(std::vector<T_SELECT_ITEM>& vItems)
{
    vItems = m_vItems;
    return true;
}

std::string CPropertySelection::GetCurrentSelectedID()
{
    return HasItem(m_strCurrentID) ? m_strCurrentID : std::string();
}

bool CPropertySelection::SetCurrentSelectedID(std::string strCurrentID)
{
    if (HasItem(strCurrentID)) {
        m_strCurrentID = std::move(strCurrentID);
        return true;
    }
    // The result is false even when the selection moves: with items "a" and "b", asking for "x"
    // makes a combo box select "a", while a radio group keeps its selection.
    if (m_bFallBackToFirst && !m_vItems.empty()) {
        m_strCurrentID = m_vItems.front().strItemID;
    }
    return false;
}

bool CPropertySelection::HasItem(const std::string& strItemID) const
{
    for (const T_SELECT_ITEM& item : m_vItems) {
        if (item.strItemID == strItemID) {
            return true;
        }
    }
    return false;
}

CPropertyComboBox::CPropertyComboBox()
    : CPropertySelection(ePluginProperty_ComboBox, "0", true)
{
}

CMetadataProperty* CPropertyComboBox::Duplicate()
{
    return new CPropertyComboBox(*this);
}

CPropertyRadio::CPropertyRadio()
    : CPropertySelection(ePluginProperty_Radio, "", false)
{
}

CMetadataProperty* CPropertyRadio::Duplicate()
{
    return new CPropertyRadio(*this);
}
