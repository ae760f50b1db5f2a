// Internal: a model over the framework base whose every hook does nothing and succeeds, for tests
// that drive the base directly; a test model overrides only the hooks it cares about.
#ifndef TESTS_SUPPORT_STUB_MODEL_H
#define TESTS_SUPPORT_STUB_MODEL_H

#include "MetadataModelBase/PluginModelBase.h"

class CStubModel : public CMetadataModelBase1 {
protected:
    bool InitDeviceInfo() override { return true; }
    bool InitCategoryType() override { return true; }
    bool InitChannelInfo() override { return true; }
    bool InitChannelRelation() override { return true; }
    bool InitPropertyItem() override { return true; }
    bool InitialModel() override { return true; }
    bool UninitialModel() override { return true; }
    bool ConnectModel() override { return true; }
    bool DisconnectModel() override { return true; }
    bool InitFilterProfile() override { return true; }
    bool InitSupportEventList() override { return true; }
    void DistributeMetadata(const char*, int) override {}
};

#endif
