// Internal: one setting as an identifier/value text pair, and the channel record that the model
// keeps for every channel the host has added.
#ifndef METADATA_MODEL_BASE_METADATA_CHANNEL_H
#define METADATA_MODEL_BASE_METADATA_CHANNEL_H

#include <string>
#include <vector>

typedef struct T_METADATA_CONFIG {
    std::string strPropertyID;
    std::string strValue;
} TMetadataConfig;

// A channel owns its configuration list and its child channels by value, so a copy carries an
// independent copy of the whole subtree. No lock of its own: the model's setting lock guards it.
class CMetadataChannel {
public:
    CMetadataChannel();
    virtual ~CMetadataChannel();
    CMetadataChannel(const CMetadataChannel&) = default;
    CMetadataChannel& operator=(const CMetadataChannel&) = default;
    CMetadataChannel(CMetadataChannel&&) = default;
    CMetadataChannel& operator=(CMetadataChannel&&) = default;

    virtual bool GetChannelConfigList(std::vector<T_METADATA_CONFIG>& vChannelConfig) const;
    virtual bool SetChannelConfigList(std::vector<T_METADATA_CONFIG>& vChannelConfig);
    // Read access without a copy, for matching every received line against the channel.
    const std::vector<T_METADATA_CONFIG>& ChannelConfigList() const { return m_vChannelConfig; }

    unsigned long long GetChannelDeviceID() const;
    bool SetChannelDeviceID(unsigned long long ullChID);
    bool GetChannelEnable(bool& bEnable) const;
    bool SetChannelEnable(bool bEnable);
    std::string GetChannelPluginID() const;
    // Refuses an empty ID and keeps the stored one.
    bool SetChannelPluginID(const std::string& strPluginID);
    std::vector<CMetadataChannel>& GetChildChannel();

private:
    unsigned long long m_ullChID;
    bool m_bEnable;
    std::string m_strPluginID;
    std::vector<T_METADATA_CONFIG> m_vChannelConfig;
    std::vector<CMetadataChannel> vChildChannel;
};

#endif
