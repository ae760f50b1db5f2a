// Internal: the selection descriptors, a combo box and a radio-button group, whose value is the
// identifier of one item out of a fixed list.
#ifndef METADATA_MODEL_BASE_PROPERTY_SELECTION_H
#define METADATA_MODEL_BASE_PROPERTY_SELECTION_H

#include <string>
#include <vector>

#include "MetadataModelBase/MetadataProperty.h"

typedef struct T_SELECT_ITEM {
    std::string strItemID;  // the setting's value text while this item is selected
    std::string strText;    // shown by the host only
} TSelectItem;

// The code both selection kinds share. They differ only in their kind, the value text reported
// when nothing valid is selected, and whether selecting an unknown identifier falls back to the
// first item; the derived classes fix these three. Identifiers compare exactly; texts never.
class CPropertySelection : public CMetadataProperty {
public:
    E_PLUGIN_PROPERTY_TYPE GetPropertyType() const override;
    bool GetPropertySetting(T_METADATA_CONFIG& Setting) const override;
    bool SetPropertySetting(const T_METADATA_CONFIG& Setting) override;
    bool IsPropertySettingValid(const T_METADATA_CONFIG& Setting) const override;

    // Refuses a list with a repeated identifier; a non-empty list selects its first item.
    bool SetItems(std::vector<T_SELECT_ITEM> vItems);
    bool GetItems(std::vector<T_SELECT_ITEM>& vItems);
    // The selected identifier, or the empty text while it names no item.
    std::string GetCurrentSelectedID();
    bool SetCurrentSelectedID(std::string strCurrentID);

protected:
    CPropertySelection(E_PLUGIN_PROPERTY_TYPE eType, const char* szNoSelectionText, bool bFallBackToFirst);

private:
    bool HasItem(const std::string& strItemID) const;

    std::vector<T_SELECT_ITEM> m_vItems;
    std::string m_strCurrentID;  // need not name an item; checked whenever it is reported
    E_PLUGIN_PROPERTY_TYPE m_eKind;
    const char* m_szNoSelectionText;
    bool m_bFallBackToFirst;
};

class CPropertyComboBox : public CPropertySelection {
public:
    CPropertyComboBox();
    CMetadataProperty* Duplicate() override;
};

class CPropertyRadio : public CPropertySelection {
public:
    CPropertyRadio();
    CMetadataProperty* Duplicate() override;
};

#endif
