// minimal_host: the smallest host of the metadata plug-in. It loads the module named on the
// command line, builds a model, prints the model's device information and gives the model back.
// It compiles against the kit's headers alone (MetadataModelBase/IPluginModel.h and PluginText.h);
// the process must hold APR, which the plug-in uses without loading it, so the program links
// libapr-1 (see CMakeLists.txt).
// The plug-in writes trace lines of its own to standard output; aclhost shows a host that moves
// them aside (tools/aclhost/CHostOutput).
#include <MetadataModelBase/IPluginModel.h>
#include <MetadataModelBase/PluginText.h>

// The host calls IPluginModel2, which an older interface header would lack.
#if PLUGIN_MODEL_INTERFACE_VERSION < 2
#error "minimal_host needs the plug-in interface 2 or later"
#endif

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

int Describe(fnCreatePluginModel fnCreate, fnReleasePluginModel fnRelease)
{
    IPluginModel2* pModel = fnCreate();
    if (pModel == nullptr) {
        std::fprintf(stderr, "minimal_host: CreatePluginModel returned no model\n");
        return 1;
    }
    TPluginDeviceInfo info;
    std::memset(&info, 0, sizeof info);
    const bool bRead = pModel->GetPluginDeviceInfo(&info);
    fnRelease(pModel);
    if (!bRead) {
        std::fprintf(stderr, "minimal_host: GetPluginDeviceInfo failed\n");
        return 1;
    }
    std::printf("plugin_id: %s\n", ReadText(info.sPluginID).c_str());
    std::printf("version: %s\n", ReadText(info.sPluginVersion).c_str());
    std::printf("name: %s\n", ReadText(info.sPluginName).c_str());
    std::printf("vendor: %s\n", ReadText(info.sPluginVendor).c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: minimal_host PLUGIN.so\n");
        return 2;
    }
    void* pModule = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (pModule == nullptr) {
        std::fprintf(stderr, "minimal_host: %s\n", dlerror());
        return 1;
    }
    fnCreatePluginModel fnCreate = reinterpret_cast<fnCreatePluginModel>(dlsym(pModule, "CreatePluginModel"));
    fnReleasePluginModel fnRelease = reinterpret_cast<fnReleasePluginModel>(dlsym(pModule, "ReleasePluginModel"));
    if (fnCreate == nullptr || fnRelease == nullptr) {
        std::fprintf(stderr, "minimal_host: %s lacks the plug-in entry points\n", argv[1]);
        dlclose(pModule);
        return 1;
    }
    const int iResult = Describe(fnCreate, fnRelease);
    dlclose(pModule);
    return iResult;
}
