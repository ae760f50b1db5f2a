// Internal: applies aclhost's stored settings to a model and reports each rejected value.
#ifndef TOOLS_ACLHOST_SETTINGS_APPLIER_H
#define TOOLS_ACLHOST_SETTINGS_APPLIER_H

#include "MetadataModelBase/IPluginModel.h"
#include "aclhost/HostConfig.h"
#include "aclhost/PropertyCatalog.h"

#include <string>
#include <vector>

// Settings reach the model only through its configuration lists. A channel's list is the
// model's default list with values replaced in place, because the plug-in reads its entries by
// position; the file's order never matters. Every value is checked against its property page
// first, since the model's answer to a whole list is only true or false.
// One value the host or the plug-in refused, for a page that marks it at its field.
struct T_REJECTED_VALUE {
    std::string strScope;     // "source" or "channel ID"
    std::string strID;
    std::string strValue;
    std::string strAccepted;  // what is wrong with it, or what the page accepts; may be empty
    std::string strMessage;
};

class CSettingsApplier {
public:
    CSettingsApplier(IPluginModel2& model, const CPropertyCatalog& catalog);

    // Device ID, source settings, channels; returns one message per rejection, none when all
    // were accepted. Goes on after a rejection so that every fault is reported at once.
    std::vector<std::string> Apply(const CHostConfig& config);

    // The parts of Apply, for a host that edits a running model: each adds to the rejections
    // (GetRejections, GetRejectedValues) and leaves every accepted value stored.
    void ApplySource(const std::vector<T_HOST_SETTING>& vSource);
    // Replaces the named values of an existing channel of type strPluginID; a refused value
    // keeps the one it had.
    void ApplyChannelValues(unsigned long long ullChID, const std::string& strPluginID,
                            const std::vector<T_HOST_SETTING>& vSettings);
    // Adds the channel under the model's device when the plug-in's rules allow one more.
    bool AddChannel(const T_HOST_CHANNEL& channel, const std::string& strPluginID);
    // The host's check of the values for a channel not added yet, so that a refused value can
    // keep it from being added at all; false (with the rejections) when one is refused.
    bool CheckNewChannelValues(unsigned long long ullChID, const std::string& strPluginID,
                               const std::vector<T_HOST_SETTING>& vSettings);
    const std::vector<std::string>& GetRejections() const { return m_vRejections; }
    const std::vector<T_REJECTED_VALUE>& GetRejectedValues() const { return m_vRejectedValues; }

    // What the model holds now, with the host's channel names taken from config.
    CHostConfig ReadBack(const CHostConfig& config) const;

    // The model's channel types, in its order; the first is the one used when a channel names none.
    const std::vector<std::string>& GetChannelTypes() const { return m_vChannelTypes; }

    // The model's current list of channel ullChID, or of the source.
    std::vector<T_HOST_SETTING> ReadChannelList(unsigned long long ullChID) const;
    std::vector<T_HOST_SETTING> ReadSourceList() const;

private:
    void ApplyChannel(const T_HOST_CHANNEL& channel);
    unsigned int CountChannels(const std::string& strPluginID) const;
    // Writes the accepted values into vList in place; returns the host-checked values.
    std::vector<T_HOST_SETTING> MergeValues(const std::string& strScope, const std::string& strPluginID,
                                            const std::vector<T_HOST_SETTING>& vWanted,
                                            std::vector<TPluginUIConfig>& vList);
    // The host's form check of one value against its page item; on success strCanonical holds
    // the text for the plug-in, else the value is rejected.
    bool CheckValue(const std::string& strScope, const std::string& strPluginID, const T_HOST_SETTING& setting,
                    std::string& strCanonical);
    void ReportRefused(const std::string& strScope, const std::string& strPluginID,
                       const std::vector<T_HOST_SETTING>& vSent, const std::vector<T_HOST_SETTING>& vStored);
    const T_PAGE_ITEM* FindItem(const std::string& strPluginID, const std::string& strUID) const;
    // strExplanation: the plug-in's reason, or what the page accepts.
    void Reject(const std::string& strScope, const T_HOST_SETTING& setting, const T_PAGE_ITEM* pItem,
                const std::string& strWhy, const std::string& strExplanation);

    IPluginModel2& m_model;
    const CPropertyCatalog& m_catalog;
    std::vector<std::string> m_vChannelTypes;
    std::vector<std::string> m_vRejections;
    std::vector<T_REJECTED_VALUE> m_vRejectedValues;
    unsigned long long m_ullDeviceID;
};

#endif
