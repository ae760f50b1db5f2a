/*
 * Carries a host configuration into a plug-in model and gathers what was refused instead of
 * stopping at the first fault. Apply sets the device ID, then the source values, then adds each
 * channel and fills in its values. Wanted values pass through MergeValues, which checks them
 * against the property pages and writes them into a copy of the model's own list; the model then
 * gives its verdict. Source values are sent singly, channel values as a whole list that is
 * repaired after a refusal. ReadBack goes the other way and builds a configuration from what the
 * model holds.
 */
#include "aclhost/SettingsApplier.h"

#include "aclhost/HostText.h"

#include <algorithm>

namespace {

std::vector<T_HOST_SETTING> ToSettings(const std::vector<TPluginUIConfig>& vList)
{
    std::vector<T_HOST_SETTING> vSettings;
    for (const TPluginUIConfig& entry : vList) {
        vSettings.push_back({HostText::ReadText(entry.sPluginID), HostText::ReadText(entry.sValue)});
    }
    return vSettings;
}

// The result points into vSettings and is valid only while that vector lives unchanged; null when
// the ID is absent.
const T_HOST_SETTING* FindSetting(const std::vector<T_HOST_SETTING>& vSettings, const std::string& strID)
{
    for (const T_HOST_SETTING& setting : vSettings) {
        if (setting.strID == strID) {
            return &setting;
        }
    }
    return nullptr;
}

std::vector<std::string> ToIDs(const std::vector<TPluginUIConfig>& vList)
{
    std::vector<std::string> vIDs;
    for (const TPluginUIConfig& entry : vList) {
        vIDs.push_back(HostText::ReadText(entry.sPluginID));
    }
    return vIDs;
}

std::string JoinTexts(const std::vector<std::string>& vTexts)
{
    return vTexts.empty() ? "none" : HostText::Join(vTexts, ", ");
}

std::vector<std::string> ReadChannelTypes(const IPluginModel2& model)
{
    // The size starts at 0, so a call that leaves it untouched yields an empty list; the same two
    // steps, size then content, read the configuration lists below.
    unsigned int uiSize = 0;
    model.GetSupportChannelPluginIDSize(&uiSize);
    std::vector<TPluginID> vIDs(uiSize);
    if (uiSize > 0) {
        model.GetSupportChannelPluginID(vIDs.data(), uiSize);
    }
    std::vector<std::string> vTypes;
    for (const TPluginID& id : vIDs) {
        vTypes.push_back(HostText::ReadText(id.sPluginID));
    }
    return vTypes;
}

}  // namespace

CSettingsApplier::CSettingsApplier(IPluginModel2& model, const CPropertyCatalog& catalog)
    : m_model(model), m_catalog(catalog), m_vChannelTypes(ReadChannelTypes(model)), m_ullDeviceID(0)
{
    // Taken from the model at once, so that AddChannel and CountChannels address the right device
    // even when a host uses them without calling Apply.
    m_model.GetDeviceID(&m_ullDeviceID);
}

std::vector<std::string> CSettingsApplier::Apply(const CHostConfig& config)
{
    // Only Apply clears the rejections; when its parts are called directly, their rejections add
    // up over the applier's life.
    m_vRejections.clear();
    m_vRejectedValues.clear();
    // Set before any channel is handled, since channels are counted and added under this ID.
    m_ullDeviceID = config.GetDeviceID();
    m_model.SetDeviceID(m_ullDeviceID);
    ApplySource(config.GetSource());
    for (const T_HOST_CHANNEL& channel : config.GetChannels()) {
        ApplyChannel(channel);
    }
    return m_vRejections;
}

std::vector<T_HOST_SETTING> CSettingsApplier::ReadSourceList() const
{
    unsigned int uiSize = 0;
    m_model.GetSourceConfigListSize(&uiSize);
    std::vector<TPluginUIConfig> vList(uiSize);
    if (uiSize > 0) {
        m_model.GetSourceConfigList(vList.data(), uiSize);
    }
    return ToSettings(vList);
}

std::vector<T_HOST_SETTING> CSettingsApplier::ReadChannelList(unsigned long long ullChID) const
{
    unsigned int uiSize = 0;
    m_model.GetChannelConfigListSize(ullChID, &uiSize);
    std::vector<TPluginUIConfig> vList(uiSize);
    // A failed read gives an empty list rather than blank entries that would look like settings.
    if (uiSize > 0 && !m_model.GetChannelConfigList(ullChID, vList.data(), uiSize)) {
        return {};
    }
    return ToSettings(vList);
}

void CSettingsApplier::ApplySource(const std::vector<T_HOST_SETTING>& vSource)
{
    if (vSource.empty()) {
        return;
    }
    unsigned int uiSize = 0;
    m_model.GetSourceConfigListSize(&uiSize);
    // Here the list serves to tell which IDs exist. MergeValues writes into it too, but only the
    // values it returns are sent.
    std::vector<TPluginUIConfig> vList(uiSize);
    if (uiSize > 0) {
        m_model.GetSourceConfigList(vList.data(), uiSize);
    }
    // One value a call, so that the plug-in's last error message, its reason for a refusal, is
    // about that value alone.
    for (const T_HOST_SETTING& setting : MergeValues("source", "", vSource, vList)) {
        TPluginUIConfig entry;
        HostText::CopyText(entry.sPluginID, setting.strID);
        HostText::CopyText(entry.sValue, setting.strValue);
        if (m_model.SetSourceConfigList(&entry, 1)) {
            continue;
        }
        const T_PAGE_ITEM* pItem = FindItem("", setting.strID);
        TPluginErrorMsg error{};
        m_model.GetLastErrorMessage(&error);
        const std::string strReason = HostText::ReadText(error.sErrorMsg);
        // The plug-in's own reason comes first; the page's accepted values stand in only when that
        // reason is empty and the setting has a page item.
        Reject("source", setting, pItem, "refused by the plug-in",
               strReason.empty() && pItem ? CPropertyCatalog::DescribeAccepted(*pItem) : strReason);
    }
}

void CSettingsApplier::ApplyChannel(const T_HOST_CHANNEL& channel)
{
    std::string strPluginID = channel.strPluginID;
    // If the plug-in offers no types, the name stays empty and AddChannel rejects the channel.
    if (strPluginID.empty() && !m_vChannelTypes.empty()) {
        strPluginID = m_vChannelTypes.front();
    }
    // Values are sent only to a channel that was really added; one that is refused later does not
    // remove the channel again.
    if (AddChannel(channel, strPluginID)) {
        ApplyChannelValues(channel.ullID, strPluginID, channel.vSettings);
    }
}

void CSettingsApplier::ApplyChannelValues(unsigned long long ullChID, const std::string& strPluginID,
                                          const std::vector<T_HOST_SETTING>& vSettings)
{
    std::string strScope = "channel " + std::to_string(ullChID);
    unsigned int uiSize = 0;
    m_model.GetChannelConfigListSize(ullChID, &uiSize);
    std::vector<TPluginUIConfig> vList(uiSize);
    if (uiSize > 0) {
        m_model.GetChannelConfigList(ullChID, vList.data(), uiSize);
    }
    // Copied before MergeValues overwrites vList. Both keep the same length and order, so index i
    // names the same setting in each when a value is put back.
    const std::vector<TPluginUIConfig> vBefore = vList;
    std::vector<T_HOST_SETTING> vSent = MergeValues(strScope, strPluginID, vSettings, vList);
    // Nothing was asked for or every value failed the host's check, so the model's list stays
    // untouched.
    if (vSent.empty()) {
        return;
    }
    if (m_model.SetChannelConfigList(ullChID, vList.data(), uiSize)) {
        return;
    }
    // The refusal does not say which entry was at fault, so the stored list is read back and
    // compared; this must happen before the repaired list is sent.
    std::vector<T_HOST_SETTING> vStored = ReadChannelList(ullChID);
    ReportRefused(strScope, strPluginID, vSent, vStored);
    // The plug-in leaves a refused entry out of the channel's list, whose entries it reads by
    // position; the list goes back whole, with the previous value where one was refused.
    for (std::size_t i = 0; i < vList.size(); ++i) {
        // With A=1, B=2 stored and A=5, B=9 sent, a plug-in that takes A and drops B leaves no B
        // here: B returns to 2, and the second call sends A=5, B=2.
        const T_HOST_SETTING* pStored = FindSetting(vStored, HostText::ReadText(vList[i].sPluginID));
        if (!pStored || pStored->strValue != HostText::ReadText(vList[i].sValue)) {
            vList[i] = vBefore[i];
        }
    }
    m_model.SetChannelConfigList(ullChID, vList.data(), uiSize);
}

unsigned int CSettingsApplier::CountChannels(const std::string& strPluginID) const
{
    unsigned int uiCount = 0;
    m_model.GetChannelCount(m_ullDeviceID, &uiCount);
    unsigned int uiOfType = 0;
    for (unsigned int i = 0; i < uiCount; ++i) {
        unsigned long long ullChID = 0;
        TPluginID pluginID{};
        // The order matters: ullChID is usable only after GetChannelID succeeded. A channel that
        // cannot be read is not counted.
        if (m_model.GetChannelID(m_ullDeviceID, i, &ullChID) && m_model.GetChannelPluginID(ullChID, &pluginID) &&
            HostText::ReadText(pluginID.sPluginID) == strPluginID) {
            ++uiOfType;
        }
    }
    return uiOfType;
}

// The checks run from type to number to ID, and the first failure ends them, so a channel gets at
// most one message here and the model is changed only by the final AddChannel.
bool CSettingsApplier::AddChannel(const T_HOST_CHANNEL& channel, const std::string& strPluginID)
{
    std::string strScope = "channel " + std::to_string(channel.ullID);
    if (std::find(m_vChannelTypes.begin(), m_vChannelTypes.end(), strPluginID) == m_vChannelTypes.end()) {
        m_vRejections.push_back(strScope + ": channel type \"" + strPluginID +
                                "\" is not offered by the plug-in (offered: " + JoinTexts(m_vChannelTypes) + ")");
        return false;
    }
    TPluginID pluginID;
    HostText::CopyText(pluginID.sPluginID, strPluginID);
    // The count includes the channel to be added: with two of this type present the model is asked
    // about 3, and a refusal reports "no more than 2".
    unsigned int uiCount = 1 + CountChannels(strPluginID);
    if (!m_model.CanAddNewChannel(uiCount, &pluginID)) {
        m_vRejections.push_back(strScope + ": the plug-in allows no more than " + std::to_string(uiCount - 1) +
                                " channels of type " + strPluginID);
        return false;
    }
    unsigned int uiIndex = 0;
    // Success means that the ID is already taken.
    if (m_model.GetChannelIndex(m_ullDeviceID, channel.ullID, &uiIndex)) {
        m_vRejections.push_back(strScope + ": a channel with this ID exists already");
        return false;
    }
    if (!m_model.AddChannel(m_ullDeviceID, channel.ullID, &pluginID)) {
        m_vRejections.push_back(strScope + ": the plug-in refused to add the channel");
        return false;
    }
    return true;
}

// Replaces values in place and never adds, removes or reorders entries, which the callers rely on.
// A rejected setting leaves its entry as it was and is missing from the result; if vWanted names
// an ID twice, the later accepted value stays in vList.
std::vector<T_HOST_SETTING> CSettingsApplier::MergeValues(const std::string& strScope,
                                                          const std::string& strPluginID,
                                                          const std::vector<T_HOST_SETTING>& vWanted,
                                                          std::vector<TPluginUIConfig>& vList)
{
    std::vector<T_HOST_SETTING> vSent;
    for (const T_HOST_SETTING& setting : vWanted) {
        auto it = std::find_if(vList.begin(), vList.end(), [&setting](const TPluginUIConfig& entry) {
            return HostText::ReadText(entry.sPluginID) == setting.strID;
        });
        if (it == vList.end()) {
            std::string strWhat = strPluginID.empty() ? "the source" : "channel type " + strPluginID;
            const std::vector<std::string> vKnown = ToIDs(vList);
            // A suggestion needs at least one known ID to choose from.
            const std::string strNearest =
                vKnown.empty() ? std::string() : "did you mean \"" + HostText::FindNearest(setting.strID, vKnown) + "\"? ";
            std::string strMessage = strScope + ": the plug-in has no setting \"" + setting.strID + "\" for " +
                                     strWhat + " (" + strNearest + "known: " + JoinTexts(vKnown) + ")";
            m_vRejections.push_back(strMessage);
            // Recorded directly rather than through Reject, because an unknown setting has no page
            // item and no accepted values to describe.
            m_vRejectedValues.push_back({strScope, setting.strID, setting.strValue, "", strMessage});
            continue;
        }
        std::string strCanonical;
        if (!CheckValue(strScope, strPluginID, setting, strCanonical)) {
            continue;
        }
        HostText::CopyText(it->sValue, strCanonical);
        // The canonical text is returned, not the one in the file, so that ReportRefused compares
        // the stored value with what was actually sent.
        vSent.push_back({setting.strID, strCanonical});
    }
    return vSent;
}

bool CSettingsApplier::CheckValue(const std::string& strScope, const std::string& strPluginID,
                                  const T_HOST_SETTING& setting, std::string& strCanonical)
{
    const T_PAGE_ITEM* pItem = FindItem(strPluginID, setting.strID);
    strCanonical = setting.strValue;
    // A setting without a page item passes unchanged, which leaves the decision to the model.
    if (pItem && !CPropertyCatalog::Check(*pItem, setting.strValue, strCanonical)) {
        Reject(strScope, setting, pItem, "rejected", CPropertyCatalog::DescribeAccepted(*pItem));
        return false;
    }
    return true;
}

bool CSettingsApplier::CheckNewChannelValues(unsigned long long ullChID, const std::string& strPluginID,
                                             const std::vector<T_HOST_SETTING>& vSettings)
{
    std::string strScope = "channel " + std::to_string(ullChID);
    bool bAccepted = true;
    for (const T_HOST_SETTING& setting : vSettings) {
        std::string strCanonical;
        // CheckValue stands left of && so that it runs for every value even after a failure. An ID
        // unknown to the catalog passes here; only MergeValues reports it.
        bAccepted = CheckValue(strScope, strPluginID, setting, strCanonical) && bAccepted;
    }
    return bAccepted;
}

void CSettingsApplier::ReportRefused(const std::string& strScope, const std::string& strPluginID,
                                     const std::vector<T_HOST_SETTING>& vSent,
                                     const std::vector<T_HOST_SETTING>& vStored)
{
    std::size_t uiBefore = m_vRejections.size();
    for (const T_HOST_SETTING& setting : vSent) {
        const T_HOST_SETTING* pStored = FindSetting(vStored, setting.strID);
        // A value counts as refused when its entry is gone from the stored list or holds another
        // text.
        if (!pStored || pStored->strValue != setting.strValue) {
            const T_PAGE_ITEM* pItem = FindItem(strPluginID, setting.strID);
            Reject(strScope, setting, pItem, "refused by the plug-in",
                   pItem ? CPropertyCatalog::DescribeAccepted(*pItem) : std::string());
        }
    }
    // The plug-in said no, yet every sent value is stored: a general message keeps the refusal
    // from going unreported.
    if (m_vRejections.size() == uiBefore) {
        m_vRejections.push_back(strScope + ": the plug-in refused the settings");
    }
}

const T_PAGE_ITEM* CSettingsApplier::FindItem(const std::string& strPluginID, const std::string& strUID) const
{
    // An empty type stands for the source throughout this class.
    return strPluginID.empty() ? m_catalog.FindSourceItem(strUID) : m_catalog.FindChannelItem(strPluginID, strUID);
}

void CSettingsApplier::Reject(const std::string& strScope, const T_HOST_SETTING& setting, const T_PAGE_ITEM* pItem,
                              const std::string& strWhy, const std::string& strExplanation)
{
    std::string strCaption = pItem ? " (" + pItem->strCaption + ")" : "";
    std::string strMessage = strScope + ": setting " + setting.strID + strCaption + ": value \"" + setting.strValue +
                             "\" " + strWhy + (strExplanation.empty() ? "" : "; " + strExplanation);
    // Each value goes into both lists, but AddChannel and the general refusal add only a message,
    // so the two lists can differ in length and must not be paired by index.
    m_vRejections.push_back(strMessage);
    m_vRejectedValues.push_back({strScope, setting.strID, setting.strValue, strExplanation, strMessage});
}

CHostConfig CSettingsApplier::ReadBack(const CHostConfig& config) const
{
    CHostConfig effective;
    // Asked of the model again rather than taken from m_ullDeviceID, so the result reflects the
    // model alone.
    unsigned long long ullDeviceID = 0;
    m_model.GetDeviceID(&ullDeviceID);
    effective.SetDeviceID(ullDeviceID);
    effective.SetSource(ReadSourceList());
    unsigned int uiCount = 0;
    m_model.GetChannelCount(ullDeviceID, &uiCount);
    std::vector<T_HOST_CHANNEL> vChannels;
    for (unsigned int i = 0; i < uiCount; ++i) {
        T_HOST_CHANNEL channel;
        if (!m_model.GetChannelID(ullDeviceID, i, &channel.ullID)) {
            continue;
        }
        TPluginID pluginID{};
        m_model.GetChannelPluginID(channel.ullID, &pluginID);
        channel.strPluginID = HostText::ReadText(pluginID.sPluginID);
        // The name is the one part taken from config, looked up by channel ID.
        channel.strName = config.GetChannelName(channel.ullID);
        channel.vSettings = ReadChannelList(channel.ullID);
        vChannels.push_back(channel);
    }
    effective.SetChannels(vChannels);
    return effective;
}
