/*
 * Builds one ordered JSON document that describes a plug-in model. Describe runs the sequence: the
 * helpers in the unnamed namespace each query the model, or walk data already read, and return one
 * JSON fragment that Describe stores under its key. Property pages come from the catalog read off
 * the model; channel types and configuration lists come from the applier built on the same model
 * and catalog. Default channel lists need a live channel, so the model is changed for a moment: a
 * probe channel is added, read and deleted for each type.
 */
#include "aclhost/PluginDescription.h"

#include "aclhost/PropertyCatalog.h"
#include "aclhost/SettingsApplier.h"
#include "aclhost/HostText.h"

#include <string>
#include <vector>

using nlohmann::ordered_json;

namespace {

// A channel ID for the throw-away channels that reveal each type's default list.
const unsigned long long kProbeChannelID = 1;

// Any value without a case of its own ends up as "UNDEFINE"; Describe writes the number beside the
// name, so such values can still be told apart in the output.
const char* CategoryName(EPluginCategory eCategory)
{
    switch (eCategory) {
    case eMETADATA_CATEGORY_POS:
        return "POS";
    case eMETADATA_CATEGORY_AC:
        return "AC";
    case eMETADATA_CATEGORY_LPR:
        return "LPR";
    case eMETADATA_CATEGORY_IVS:
        return "IVS";
    case eMETADATA_CATEGORY_ALL:
        return "ALL";
    default:
        return "UNDEFINE";
    }
}

ordered_json DescribeDeviceInfo(const IPluginModel2& model)
{
    // Value-initialized, so that a field the model leaves alone does not reach ReadText as
    // leftover stack memory.
    TPluginDeviceInfo info{};
    model.GetPluginDeviceInfo(&info);
    // A braced list made up of pairs that each start with a string becomes a JSON object, and
    // ordered_json keeps the keys in the order written here.
    return {{"plugin_id", HostText::ReadText(info.sPluginID)},
            {"version", HostText::ReadText(info.sPluginVersion)},
            {"name", HostText::ReadText(info.sPluginName)},
            {"info", HostText::ReadText(info.sPluginInfo)},
            {"vendor", HostText::ReadText(info.sPluginVendor)},
            {"model", HostText::ReadText(info.sPluginModel)},
            {"manufacturer", HostText::ReadText(info.sPluginManufacture)},
            {"device_name", HostText::ReadText(info.sDeviceName)},
            {"device_info", HostText::ReadText(info.sDeviceInfo)}};
}

ordered_json DescribeRelation(const IPluginModel2& model)
{
    // Starts at zero so that a size call that writes nothing gives an empty relation.
    unsigned int uiSize = 0;
    model.GetChannelRelationSize(&uiSize);
    std::vector<TPluginParentChildMapItem> vItems(uiSize);
    if (uiSize > 0) {
        model.GetChannelRelation(vItems.data(), uiSize);
    }
    // Made an array explicitly: a default-constructed value would come out as null, not [], when
    // the model has no relations.
    ordered_json jRelation = ordered_json::array();
    for (const TPluginParentChildMapItem& item : vItems) {
        jRelation.push_back({{"plugin_id", HostText::ReadText(item.sPluginID)},
                             {"name", HostText::ReadText(item.sChannelName)},
                             {"info", HostText::ReadText(item.sChannelInfo)},
                             {"min", item.uiMinNumber},
                             {"max", item.uiMaxNumber}});
    }
    return jRelation;
}

// The model's lists for one plug-in ID come in two calls: the count, then that many items.
template <typename T, typename TInterface>
std::vector<T> ListForPluginID(const IPluginModel2& model, const std::string& strPluginID,
                               bool (TInterface::*pfnSize)(const TPluginID*, unsigned int*) const,
                               bool (TInterface::*pfnList)(const TPluginID*, T*, unsigned int) const)
{
    // TInterface is deduced from the member pointers, not fixed to IPluginModel2: the address of
    // an inherited method has the type of the base that declares it. Both pointers must therefore
    // come from the same interface.
    TPluginID pluginID;
    HostText::CopyText(pluginID.sPluginID, strPluginID);
    unsigned int uiSize = 0;
    (model.*pfnSize)(&pluginID, &uiSize);
    std::vector<T> vItems(uiSize);
    // With a count of zero the list call is skipped, since data() of an empty vector may be null.
    if (uiSize > 0) {
        (model.*pfnList)(&pluginID, vItems.data(), uiSize);
    }
    return vItems;
}

ordered_json DescribeChildren(const IPluginModel2& model, const std::string& strPluginID)
{
    ordered_json jChildren = ordered_json::array();
    // The item type follows from the second method pointer: TPluginID here, TSupportEventID in
    // DescribeEvents.
    for (const TPluginID& child : ListForPluginID(model, strPluginID, &IPluginModel2::GetSupportChildPluginIDSize,
                                                  &IPluginModel2::GetSupportChildPluginID)) {
        jChildren.push_back(HostText::ReadText(child.sPluginID));
    }
    return jChildren;
}

ordered_json DescribeEvents(const IPluginModel2& model, const std::string& strPluginID)
{
    ordered_json jEvents = ordered_json::array();
    for (const TSupportEventID& event : ListForPluginID(model, strPluginID, &IPluginModel2::GetSupportEventSize,
                                                        &IPluginModel2::GetSupportEvent)) {
        // The model supplies just the number; the name is looked up on the host's side.
        jEvents.push_back({{"id", event.uiEventID}, {"name", HostText::EventName(event.uiEventID)}});
    }
    return jEvents;
}

ordered_json DescribeItem(const T_PAGE_ITEM& item)
{
    // These five fields are written for every item, so a kind the switch below has no case for
    // still appears with its caption and numeric kind.
    ordered_json jItem = {{"uid", item.strUID},
                          {"caption", item.strCaption},
                          {"enabled", item.bEnable},
                          {"kind", CPropertyCatalog::KindName(item.eType)},
                          {"kind_value", static_cast<int>(item.eType)}};
    switch (item.eType) {
    case ePluginProperty_CheckBox:
        jItem["checked"] = item.bChecked;
        break;
    case ePluginProperty_LineEdit:
        jItem["value"] = item.strText;
        jItem["min_length"] = item.uiMinLength;
        jItem["max_length"] = item.uiMaxLength;
        jItem["digits_only"] = item.eInputMode == eNumberOnly;
        jItem["password"] = item.eEncodeMode == ePassword;
        break;
    case ePluginProperty_ComboBox:
    case ePluginProperty_Radio:
        jItem["value"] = item.strText;
        // Set before the loop, so that an item without choices still carries an empty array.
        jItem["choices"] = ordered_json::array();
        for (const T_PAGE_CHOICE& choice : item.vChoices) {
            jItem["choices"].push_back({{"id", choice.strID}, {"text", choice.strText}});
        }
        break;
    case ePluginProperty_Slider:
    case ePluginProperty_SpinBox:
        jItem["value"] = item.llValue;
        jItem["min"] = item.llMin;
        jItem["max"] = item.llMax;
        jItem["step"] = item.llStep;
        // The two numeric kinds share their range fields, but page_step is written for a slider
        // alone; a spin box has no such key.
        if (item.eType == ePluginProperty_Slider) {
            jItem["page_step"] = item.llPageStep;
        }
        break;
    default:
        break;
    }
    return jItem;
}

ordered_json DescribeItems(const std::vector<T_PAGE_ITEM>& vItems)
{
    ordered_json jItems = ordered_json::array();
    for (const T_PAGE_ITEM& item : vItems) {
        jItems.push_back(DescribeItem(item));
    }
    return jItems;
}

// A configuration list as the plug-in hands it out: an array, since the plug-in reads a channel's
// entries by position (and nothing keeps an identifier from coming twice), where the settings
// file keys values by identifier.
ordered_json DescribeSettings(const std::vector<T_HOST_SETTING>& vSettings)
{
    ordered_json jList = ordered_json::array();
    for (const T_HOST_SETTING& setting : vSettings) {
        jList.push_back({{"uid", setting.strID}, {"value", setting.strValue}});
    }
    return jList;
}

ordered_json DescribeFilterProfiles(IPluginModel2& model)
{
    // Null and zero until the model fills them in; the loop below tests the pointer as well as the
    // count, so a null array gives an empty list whatever the size says.
    TPluginFilterProfile* pProfiles = nullptr;
    unsigned int uiSize = 0;
    model.CreateFilterProfile(&pProfiles, &uiSize);
    ordered_json jProfiles = ordered_json::array();
    for (unsigned int i = 0; pProfiles && i < uiSize; ++i) {
        const TPluginFilterProfile& profile = pProfiles[i];
        ordered_json jFilters = ordered_json::array();
        // The same guard for the nested arrays: a profile with a null item pointer gets
        // "filter_items": [], and likewise for its tags.
        for (unsigned int j = 0; profile.pPluginFilterItem && j < profile.uiFilterItemSize; ++j) {
            const TPluginFilterItem& filter = profile.pPluginFilterItem[j];
            jFilters.push_back({{"type", static_cast<int>(filter.eFilterType)},
                                {"expression", static_cast<int>(filter.eExpressionType)},
                                {"source", HostText::ReadText(filter.sSource)},
                                {"target", HostText::ReadText(filter.sTarget)}});
        }
        ordered_json jTags = ordered_json::array();
        for (unsigned int j = 0; profile.pPluginTagItem && j < profile.uiTagItemSize; ++j) {
            const TPluginTagItem& tag = profile.pPluginTagItem[j];
            jTags.push_back({{"name", HostText::ReadText(tag.sName)},
                             {"pre_tag", HostText::ReadText(tag.sPreTag)},
                             {"post_tag", HostText::ReadText(tag.sPostTag)},
                             {"format", static_cast<int>(tag.eTagFormat)}});
        }
        // Enumerations go out as their numbers; language_name only separates UTF-8 from the rest.
        jProfiles.push_back({{"plugin_id", HostText::ReadText(profile.sPluginID)},
                             {"language", static_cast<int>(profile.eLangType)},
                             {"language_name", profile.eLangType == eLang_UTF8 ? "UTF-8" : "other"},
                             {"transaction_timeout", profile.uiTransactionTimeout},
                             {"filter_items", jFilters},
                             {"tag_items", jTags}});
    }
    // Handed back to the model that created it, and only after the loops, because profile, filter
    // and tag are references into this memory. The JSON holds its own copies of the strings.
    model.ReleaseFilterProfile(&pProfiles, uiSize);
    return jProfiles;
}

}  // namespace

ordered_json CPluginDescription::Describe(IPluginModel2& model)
{
    ordered_json jDoc;
    jDoc["schema_version"] = kSchemaVersion;
    jDoc["device_info"] = DescribeDeviceInfo(model);
    // Preset, so that the category reads UNDEFINE if the model does not set it.
    EPluginCategory eCategory = eMETADATA_CATEGORY_UNDEFINE;
    model.GetCategoryType(&eCategory);
    jDoc["category"] = {{"value", static_cast<int>(eCategory)}, {"name", CategoryName(eCategory)}};

    // Declared before the applier, which is built from it, and so destroyed after it.
    CPropertyCatalog catalog = CPropertyCatalog::Read(model);
    CSettingsApplier applier(model, catalog);
    const std::vector<std::string>& vTypes = applier.GetChannelTypes();
    jDoc["channel_types"] = vTypes;
    jDoc["channel_relation"] = DescribeRelation(model);
    jDoc["child_types"] = ordered_json::object();
    for (const std::string& strType : vTypes) {
        jDoc["child_types"][strType] = DescribeChildren(model, strType);
    }
    // Read back from the document, so device_info has to be filled in before this point.
    std::string strSourceID = jDoc["device_info"]["plugin_id"].get<std::string>();
    jDoc["supported_events"] = ordered_json::object();
    // The source is listed under its own plug-in ID, next to the channel types, so one lookup by
    // ID serves both.
    jDoc["supported_events"][strSourceID] = DescribeEvents(model, strSourceID);
    for (const std::string& strType : vTypes) {
        jDoc["supported_events"][strType] = DescribeEvents(model, strType);
    }

    jDoc["source_page"] = DescribeItems(catalog.GetSourcePage());
    jDoc["channel_pages"] = ordered_json::array();
    for (const T_CHANNEL_PAGE& page : catalog.GetChannelPages()) {
        jDoc["channel_pages"].push_back({{"plugin_id", page.strPluginID}, {"items", DescribeItems(page.vItems)}});
    }

    // Read before the first probe channel is added, so this list reflects the model as it was
    // handed in.
    jDoc["default_source_config"] = DescribeSettings(applier.ReadSourceList());
    jDoc["default_channel_config"] = ordered_json::object();
    unsigned long long ullDeviceID = 0;
    model.GetDeviceID(&ullDeviceID);
    for (const std::string& strType : vTypes) {
        TPluginID pluginID;
        HostText::CopyText(pluginID.sPluginID, strType);
        // Every type uses the same channel ID, so each probe must be deleted before the next is
        // added, and its list read in between. With two types the sequence is add, read, delete,
        // add, read, delete, always on channel 1. The model should hold no channel of its own
        // under that ID when Describe is called.
        model.AddChannel(ullDeviceID, kProbeChannelID, &pluginID);
        jDoc["default_channel_config"][strType] = DescribeSettings(applier.ReadChannelList(kProbeChannelID));
        model.DeleteChannel(ullDeviceID, kProbeChannelID);
    }
    jDoc["filter_profiles"] = DescribeFilterProfiles(model);
    return jDoc;
}
