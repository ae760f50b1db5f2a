// Internal: applies aclhost's stored settings to a model and reports each rejected value.
#ifndef TOOLS_ACLHOST_CSETTINGS_APPLIER_H
#define TOOLS_ACLHOST_CSETTINGS_APPLIER_H

#include "MetadataModelBase/IPluginModel.h"
#include "tools/aclhost/CHostConfig.h"
#include "tools/aclhost/CPropertyCatalog.h"

#include <string>
#include <vector>

// Settings reach the model only through its configuration lists. A channel's list is the
// model's default list with values replaced in place, because the plug-in reads its entries by
// position; the file's order never matters. Every value is checked against its property page
// first, since the model's answer to a whole list is only true or false.
class CSettingsApplier {
public:
    CSettingsApplier(IPluginModel2& model, const CPropertyCatalog& catalog);

    // Device ID, source settings, channels; returns one message per rejection, none when all
    // were accepted. Goes on after a rejection so that every fault is reported at once.
    std::vector<std::string> Apply(const CHostConfig& config);

    // What the model holds now, with the host's channel names taken from config.
    CHostConfig ReadBack(const CHostConfig& config) const;

    // The model's channel types, in its order; the first is the one used when a channel names none.
    const std::vector<std::string>& GetChannelTypes() const { return m_vChannelTypes; }

    // The model's current list of channel ullChID, or of the source.
    std::vector<T_HOST_SETTING> ReadChannelList(unsigned long long ullChID) const;
    std::vector<T_HOST_SETTING> ReadSourceList() const;

private:
    void ApplySource(const std::vector<T_HOST_SETTING>& vSource);
    void ApplyChannel(const T_HOST_CHANNEL& channel);
    bool AddChannel(const T_HOST_CHANNEL& channel, const std::string& strPluginID);
    // Writes the accepted values into vList in place; returns the host-checked values.
    std::vector<T_HOST_SETTING> MergeValues(const std::string& strScope, const std::string& strPluginID,
                                            const std::vector<T_HOST_SETTING>& vWanted,
                                            std::vector<TPluginUIConfig>& vList);
    void ReportRefused(const std::string& strScope, const std::string& strPluginID,
                       const std::vector<T_HOST_SETTING>& vSent, const std::vector<T_HOST_SETTING>& vStored);
    const T_PAGE_ITEM* FindItem(const std::string& strPluginID, const std::string& strUID) const;
    std::string Reject(const std::string& strScope, const T_HOST_SETTING& setting, const T_PAGE_ITEM* pItem,
                       const char* sVerb) const;

    IPluginModel2& m_model;
    const CPropertyCatalog& m_catalog;
    std::vector<std::string> m_vChannelTypes;
    std::vector<std::string> m_vRejections;
    std::vector<std::string> m_vAddedTypes;
    unsigned long long m_ullDeviceID;
};

#endif
