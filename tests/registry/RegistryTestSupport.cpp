#include "tests/registry/RegistryTestSupport.h"

#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

// The plug-in is loaded once per process and never unloaded, as a host keeps it.
struct LoadedPlugin {
    fnCreatePluginModel fnCreate = nullptr;
    fnReleasePluginModel fnRelease = nullptr;
    std::string strError;

    LoadedPlugin()
    {
        void* pHandle = dlopen(ACL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (pHandle == nullptr) {
            strError = dlerror();
            return;
        }
        fnCreate = reinterpret_cast<fnCreatePluginModel>(dlsym(pHandle, "CreatePluginModel"));
        fnRelease = reinterpret_cast<fnReleasePluginModel>(dlsym(pHandle, "ReleasePluginModel"));
        if (fnCreate == nullptr || fnRelease == nullptr) {
            strError = "entry points not exported";
        }
    }
};

LoadedPlugin& Plugin()
{
    static LoadedPlugin plugin;
    return plugin;
}

}  // namespace

void PluginModelReleaser::operator()(IPluginModel2* pModel) const
{
    Plugin().fnRelease(pModel);
}

PluginModelPtr CreateLenelModel()
{
    LoadedPlugin& plugin = Plugin();
    EXPECT_TRUE(plugin.strError.empty()) << plugin.strError;
    if (!plugin.strError.empty()) {
        return PluginModelPtr();
    }
    PluginModelPtr pModel(plugin.fnCreate());
    EXPECT_NE(pModel, nullptr);
    return pModel;
}
