// The plug-in's two entry points. Nothing may leave them by an exception: they have C linkage
// and the host cannot catch it.
#include <new>

#include "MetadataModel3rdParty/MetadataModelACLenel/MetadataModelACLenel.h"
#include "MetadataModelBase/IPluginModel.h"
#include "utility/sysutils/common/assertion.h"

extern "C" PLUGIN_MODEL_EXPORT IPluginModel2* CreatePluginModel()
{
    try {
        return new (std::nothrow) CMetadataModelACLenel();
    } catch (...) {
        MDS_ASSERT_FAIL("MetadataModel3rdParty/MetadataModelACLenel/PluginEntry");
        return nullptr;
    }
}

extern "C" PLUGIN_MODEL_EXPORT bool ReleasePluginModel(IPluginModel2* pModel)
{
    delete pModel;
    return true;
}
