// Property pages and filter profiles: host-record snapshots of the descriptors and profiles.
// Every block handed out is allocated here and freed only by the matching Release. Arrays are
// value-initialised, so a page that is only partly built can be freed by the same Release; that
// is how a failed allocation is undone before the host hears false.
#include <new>
#include <string>
#include <vector>

#include "MetadataModelBase/MetadataProperty.h"
#include "MetadataModelBase/PluginModelBase.h"
#include "MetadataModelBase/PluginText.h"
#include "MetadataModelBase/PropertyNumeric.h"
#include "MetadataModelBase/PropertySelection.h"

using SysUtils::CriticalSectionLock;

namespace {

// Like the other Fill helpers, it copies only when the descriptor really is of the class its kind
// implies. On a mismatch the content stays attached just as AttachContent created it, so the item
// still appears on the page and is released normally.
void FillCheckBox(TPropertyCheckBox& content, const CMetadataProperty* pProperty)
{
    const CPropertyCheckBox* pCheckBox = dynamic_cast<const CPropertyCheckBox*>(pProperty);
    if (pCheckBox == nullptr) {
        return;
    }
    content.bChecked = pCheckBox->IsChecked();
}

void FillLineEdit(TPropertyLineEdit& content, const CMetadataProperty* pProperty)
{
    const CPropertyLineEdit* pLineEdit = dynamic_cast<const CPropertyLineEdit*>(pProperty);
    if (pLineEdit == nullptr) {
        return;
    }
    content.uiMaxLength = pLineEdit->GetMaxLength();
    content.uiMinLength = pLineEdit->GetMinLength();
    CopyText(content.sValue, pLineEdit->GetText());
    content.eInputMode = pLineEdit->GetInputMode();
    // eEncodeMode carries the descriptor's echo mode, whatever the field's name suggests.
    content.eEncodeMode = pLineEdit->GetEchoMode();
}

// The selection list's value field carries the item's display text, its name field the identifier.
template <class TContent>
void FillSelection(TContent& content, const std::string& strCurrentID, const std::vector<T_SELECT_ITEM>& vItems)
{
    // The current choice is given as an identifier, so it has to be matched against sName of the
    // entries, not against their sValue. With the item ID "1" and the text "On", the content's
    // sValue is "1" and the entry holds sName "1" and sValue "On".
    CopyText(content.sValue, strCurrentID);
    // An empty item list still yields a non-null array of length zero, which delete[] in
    // ReleaseContent accepts like any other.
    content.pSelectionList = new TSelectionList[vItems.size()]();
    content.uiSelectionListSize = static_cast<unsigned int>(vItems.size());
    for (std::size_t i = 0; i < vItems.size(); ++i) {
        CopyText(content.pSelectionList[i].sValue, vItems[i].strText);
        CopyText(content.pSelectionList[i].sName, vItems[i].strItemID);
    }
}

// One template serves both combo box and radio, because the two records share the field names
// sValue, pSelectionList and uiSelectionListSize. The item vector is only a local staging copy;
// the record gets its own array.
template <class TContent>
void FillSelectionFrom(TContent& content, CMetadataProperty* pProperty)
{
    CPropertySelection* pSelection = dynamic_cast<CPropertySelection*>(pProperty);
    if (pSelection == nullptr) {
        return;
    }
    std::vector<T_SELECT_ITEM> vItems;
    pSelection->GetItems(vItems);
    FillSelection(content, pSelection->GetCurrentSelectedID(), vItems);
}

void FillSlider(TPropertySlider& content, const CMetadataProperty* pProperty)
{
    const CPropertySlider* pSlider = dynamic_cast<const CPropertySlider*>(pProperty);
    if (pSlider == nullptr) {
        return;
    }
    content.llValue = pSlider->GetValue();
    content.llMaxValue = pSlider->GetMaximum();
    content.llMinValue = pSlider->GetMinimum();
    content.llStepValue = pSlider->GetSingleStep();
    content.llPageStepValue = pSlider->GetPageStep();
}

// Same limits and step as the slider, but this record is given no page step.
void FillSpinBox(TPropertySpinBox& content, const CMetadataProperty* pProperty)
{
    const CPropertySpinBox* pSpinBox = dynamic_cast<const CPropertySpinBox*>(pProperty);
    if (pSpinBox == nullptr) {
        return;
    }
    content.llValue = pSpinBox->GetValue();
    content.llMaxValue = pSpinBox->GetMaximum();
    content.llMinValue = pSpinBox->GetMinimum();
    content.llStepValue = pSpinBox->GetSingleStep();
}

// The content is stored in the record before it is filled, so a failure while filling it leaves
// nothing that the record's release does not reach.
template <class TContent>
TContent& AttachContent(TPropertyUIInfo& item)
{
    TContent* pContent = new TContent();
    item.pContent = pContent;
    return *pContent;
}

// Frees one record's content but not the record itself, which is an element of an array owned by
// the caller.
void ReleaseContent(TPropertyUIInfo& item)
{
    // Delete needs the concrete type, and the kind stored in the record is the only clue to it.
    // Each case must therefore name the same type that GenerateControlItem attaches for that kind;
    // a new kind has to be added to both switches.
    switch (item.ePropertyType) {
    case ePluginProperty_CheckBox:
        delete static_cast<TPropertyCheckBox*>(item.pContent);
        break;
    case ePluginProperty_LineEdit:
        delete static_cast<TPropertyLineEdit*>(item.pContent);
        break;
    case ePluginProperty_ComboBox: {
        TPropertyComboBox* pComboBox = static_cast<TPropertyComboBox*>(item.pContent);
        // The content is null when building stopped before this record or while allocating it.
        // Plain delete accepts null, but reaching the selection list needs the check.
        if (pComboBox != nullptr) {
            delete[] pComboBox->pSelectionList;
        }
        delete pComboBox;
        break;
    }
    case ePluginProperty_Slider:
        delete static_cast<TPropertySlider*>(item.pContent);
        break;
    case ePluginProperty_Radio: {
        TPropertyRadio* pRadio = static_cast<TPropertyRadio*>(item.pContent);
        if (pRadio != nullptr) {
            delete[] pRadio->pSelectionList;
        }
        delete pRadio;
        break;
    }
    case ePluginProperty_SpinBox:
        delete static_cast<TPropertySpinBox*>(item.pContent);
        break;
    // GenerateControlItem attaches nothing for other kinds, so there is nothing to free.
    default:
        return;
    }
    item.pContent = nullptr;
}

// uiSize must be the count reported at creation, since the array itself does not carry its length.
// Records that were never filled are walked too; their null content makes that a no-op.
void ReleaseItems(TPropertyUIInfo* pItems, unsigned int uiSize)
{
    if (pItems == nullptr) {
        return;
    }
    for (unsigned int i = 0; i < uiSize; ++i) {
        ReleaseContent(pItems[i]);
    }
    delete[] pItems;
}

// Frees from the inside out: the contents of each item, the item array of each page, then the page
// array. A page not reached during building has a null item array, which ReleaseItems skips.
void ReleaseChannelPages(TChannelProperty* pPages, unsigned int uiSize)
{
    if (pPages == nullptr) {
        return;
    }
    for (unsigned int i = 0; i < uiSize; ++i) {
        ReleaseItems(pPages[i].pPropertyItem, pPages[i].uiSize);
        pPages[i].pPropertyItem = nullptr;
    }
    delete[] pPages;
}

void ReleaseProfiles(TPluginFilterProfile* pProfiles, unsigned int uiSize)
{
    if (pProfiles == nullptr) {
        return;
    }
    for (unsigned int i = 0; i < uiSize; ++i) {
        delete[] pProfiles[i].pPluginFilterItem;
        pProfiles[i].pPluginFilterItem = nullptr;
        delete[] pProfiles[i].pPluginTagItem;
        pProfiles[i].pPluginTagItem = nullptr;
    }
    delete[] pProfiles;
}

// An empty list leaves the pointer null and the count zero, so no array exists for it.
// FillTagItems does the same.
void FillFilterItems(TPluginFilterProfile& record, const std::vector<T_FILTER_ITEM>& vItems)
{
    if (vItems.empty()) {
        return;
    }
    // The array goes into the record at once: if the tag array's allocation throws afterwards,
    // ReleaseProfiles still finds this one.
    record.pPluginFilterItem = new TPluginFilterItem[vItems.size()]();
    record.uiFilterItemSize = static_cast<unsigned int>(vItems.size());
    for (std::size_t i = 0; i < vItems.size(); ++i) {
        TPluginFilterItem& item = record.pPluginFilterItem[i];
        item.eFilterType = vItems[i].eFilterType;
        item.eExpressionType = vItems[i].eExpressionType;
        CopyText(item.sSource, vItems[i].strSource);
        CopyText(item.sTarget, vItems[i].strTarget);
    }
}

void FillTagItems(TPluginFilterProfile& record, const std::vector<T_TAG_ITEM>& vItems)
{
    if (vItems.empty()) {
        return;
    }
    record.pPluginTagItem = new TPluginTagItem[vItems.size()]();
    record.uiTagItemSize = static_cast<unsigned int>(vItems.size());
    for (std::size_t i = 0; i < vItems.size(); ++i) {
        TPluginTagItem& item = record.pPluginTagItem[i];
        CopyText(item.sName, vItems[i].strName);
        CopyText(item.sPreTag, vItems[i].strPreTag);
        CopyText(item.sPostTag, vItems[i].strPostTag);
        item.eTagFormat = vItems[i].eTagFormat;
    }
}

}  // namespace

// Builds one host record per element of source, in its order, and hands them out; when building
// runs out of memory, frees what was built and answers false with a null array and size 0.
template <class TRecord, class TSource, class FFill>
bool CMetadataModelBase1::HandOutRecords(const TSource& source, FFill fill, void (*release)(TRecord*, unsigned int),
                                         TRecord** ppRecords, unsigned int* puiSize)
{
    TRecord* pRecords = nullptr;
    const unsigned int uiSize = static_cast<unsigned int>(source.size());
    try {
        pRecords = new TRecord[uiSize]();
        TRecord* pRecord = pRecords;
        for (const auto& element : source) {
            fill(*pRecord++, element);
        }
    } catch (const std::bad_alloc&) {
        release(pRecords, uiSize);
        *ppRecords = nullptr;
        *puiSize = 0;
        return false;
    }
    *ppRecords = pRecords;
    *puiSize = uiSize;
    return true;
}

bool CMetadataModelBase1::CreateSourcePropertyList(TPropertyUIInfo** ppPropertyItem, unsigned int* puiSize)
{
    CriticalSectionLock lock(&m_csSetting);
    return HandOutRecords(
        m_vSourceProperty,
        [this](TPropertyUIInfo& item, CMetadataProperty* pProperty)
            REQUIRES(m_csSetting) { GenerateControlItem(&item, pProperty); },
        &ReleaseItems, ppPropertyItem, puiSize);
}

bool CMetadataModelBase1::ReleaseSourcePropertyList(TPropertyUIInfo** ppPropertyList, unsigned int uiSize)
{
    CriticalSectionLock lock(&m_csSetting);
    // A null list is accepted, and the host's pointer is cleared afterwards, so repeating the call
    // with the same variable frees nothing twice.
    ReleaseItems(*ppPropertyList, uiSize);
    *ppPropertyList = nullptr;
    return true;
}

// A key with no descriptors still gets its page, with an allocated, empty item array.
bool CMetadataModelBase1::CreateChannelPropertyList(TChannelProperty** ppChannelPropertyItem, unsigned int* puiSize)
{
    CriticalSectionLock lock(&m_csSetting);
    return HandOutRecords(
        m_mapChProperty,
        [this](TChannelProperty& page, const std::pair<const std::string, std::vector<CMetadataProperty*>>& entry)
            REQUIRES(m_csSetting) {
                const std::vector<CMetadataProperty*>& vDescriptors = entry.second;
                CopyText(page.sPluginID, entry.first);
                page.pPropertyItem = new TPropertyUIInfo[vDescriptors.size()]();
                page.uiSize = static_cast<unsigned int>(vDescriptors.size());
                for (std::size_t i = 0; i < vDescriptors.size(); ++i) {
                    GenerateControlItem(&page.pPropertyItem[i], vDescriptors[i]);
                }
            },
        &ReleaseChannelPages, ppChannelPropertyItem, puiSize);
}

bool CMetadataModelBase1::ReleaseChannelPropertyList(TChannelProperty** ppChannelPropertyList, unsigned int uiSize)
{
    CriticalSectionLock lock(&m_csSetting);
    ReleaseChannelPages(*ppChannelPropertyList, uiSize);
    *ppChannelPropertyList = nullptr;
    return true;
}

// Fills one record, which must come from a value-initialised array. The result is always true and
// the callers ignore it; running out of memory is reported by std::bad_alloc, which they catch to
// undo the whole list.
bool CMetadataModelBase1::GenerateControlItem(TPropertyUIInfo* pItem, CMetadataProperty* pProperty)
{
    CopyText(pItem->sUID, pProperty->GetPropertyID());
    CopyText(pItem->sName, pProperty->GetCaption());
    pItem->bEnable = pProperty->IsEnabled();
    // The kind comes from the descriptor, so a server host, IP or port shows as its base kind.
    pItem->ePropertyType = pProperty->GetPropertyType();
    // The kind is already in the record when content is attached, so an exception from a Fill
    // helper leaves a record that ReleaseContent can take apart.
    switch (pItem->ePropertyType) {
    case ePluginProperty_CheckBox:
        FillCheckBox(AttachContent<TPropertyCheckBox>(*pItem), pProperty);
        break;
    case ePluginProperty_LineEdit:
        FillLineEdit(AttachContent<TPropertyLineEdit>(*pItem), pProperty);
        break;
    case ePluginProperty_ComboBox:
        FillSelectionFrom(AttachContent<TPropertyComboBox>(*pItem), pProperty);
        break;
    case ePluginProperty_Slider:
        FillSlider(AttachContent<TPropertySlider>(*pItem), pProperty);
        break;
    case ePluginProperty_Radio:
        FillSelectionFrom(AttachContent<TPropertyRadio>(*pItem), pProperty);
        break;
    case ePluginProperty_SpinBox:
        FillSpinBox(AttachContent<TPropertySpinBox>(*pItem), pProperty);
        break;
    // The item still reaches the host with its ID, caption and enabled state, only without
    // content.
    default:
        pItem->pContent = nullptr;
        break;
    }
    return true;
}

bool CMetadataModelBase1::CreateFilterProfile(TPluginFilterProfile** ppFilterProfile, unsigned int* puiSize)
{
    CriticalSectionLock lock(&m_csSetting);
    if (m_vFilterProfile.empty()) {
        *ppFilterProfile = nullptr;
        *puiSize = 0;
        return false;
    }
    return HandOutRecords(
        m_vFilterProfile,
        [](TPluginFilterProfile& record, const T_CHANNEL_PROFILE& profile) {
            CopyText(record.sPluginID, profile.strChPluginID);
            record.eLangType = profile.eLangType;
            record.uiTransactionTimeout = profile.uiTransactionTimeout;
            FillFilterItems(record, profile.vFilterItem);
            FillTagItems(record, profile.vTagItem);
        },
        &ReleaseProfiles, ppFilterProfile, puiSize);
}

// uiSize must be the count CreateFilterProfile returned, because the nested arrays of each record
// are freed one by one before the outer array.
bool CMetadataModelBase1::ReleaseFilterProfile(TPluginFilterProfile** ppFilterProfile, unsigned int uiSize)
{
    CriticalSectionLock lock(&m_csSetting);
    ReleaseProfiles(*ppFilterProfile, uiSize);
    *ppFilterProfile = nullptr;
    return true;
}
