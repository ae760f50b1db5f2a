// Internal: CMetadataModelACLenel, the access-control model for a Lenel OnGuard installation.
// The OnGuard side connects to the model's listening port and sends one event per line; the
// model hands each line to the host once for every channel configured for its panel and device.
#ifndef METADATA_MODEL_ACLENEL_METADATA_MODEL_ACLENEL_H
#define METADATA_MODEL_ACLENEL_METADATA_MODEL_ACLENEL_H

#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelReceiver.h"
#include "MetadataModelBase/PluginModelBase.h"

class CMetadataModelACLenel : public CMetadataModelBase1 {
public:
    CMetadataModelACLenel();
    virtual ~CMetadataModelACLenel();

    // The number held by the source setting strPropertyID (slider or spin box), else 0.
    long long GetPluginPropertyValue(const std::string& strPropertyID);

    // The value text of a "key":"value" pair in the raw event text, or an empty string.
    static std::string FetchValueByKey(const std::string& strMetadata, const std::string& strKey);
    // Whether the channel's panel and device settings hold these identifiers.
    static bool IsChannelMatched(const CMetadataChannel& channel, int iPanelID, int iDeviceID);

protected:
    bool InitDeviceInfo() override;
    bool InitCategoryType() override;
    bool InitChannelInfo() override;
    bool InitChannelRelation() override;
    bool InitPropertyItem() override;
    bool InitialModel() override;
    bool UninitialModel() override;
    bool ConnectModel() override;
    bool DisconnectModel() override;
    bool InitFilterProfile() override;
    bool InitSupportEventList() override;
    void DistributeMetadata(const char* sMetadata, int iMetadataLen) override;
    bool IsModelThread() const override;

private:
    LenelReceiver m_Receiver;
};

#endif
