// The plug-in's two entry points. Nothing may leave them by an exception: they have C linkage
// and the host cannot catch it.
#include <new>

#include "MetadataModel3rdParty/MetadataModelACLenel/MetadataModelACLenel.h"
#include "MetadataModelBase/IPluginModel.h"
#include "utility/sysutils/common/assertion.h"

namespace {

const char kSource[] = "MetadataModel3rdParty/MetadataModelACLenel/PluginEntry";

}  // namespace

extern "C" PLUGIN_MODEL_EXPORT IPluginModel2* CreatePluginModel()
{
    try {
        return new (std::nothrow) CMetadataModelACLenel();
    } catch (...) {
        MDS_ASSERT_FAIL(kSource);
        return nullptr;
    }
}

// A model cannot be released on one of its own threads: its destructor waits for them to end,
// and its locks may be held further up that thread's stack. The model goes on working.
extern "C" PLUGIN_MODEL_EXPORT bool ReleasePluginModel(IPluginModel2* pModel)
{
    const CMetadataModelBase1* pBase = dynamic_cast<const CMetadataModelBase1*>(pModel);
    if (pBase != nullptr && pBase->IsModelThread()) {
        MDS_ASSERT_FAIL(kSource);
        return false;
    }
    delete pModel;
    return true;
}
