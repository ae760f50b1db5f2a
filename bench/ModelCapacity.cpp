// How many connected models fit in one 32-bit host process: each model has two threads with their
// own stacks, which take address space whether or not they are touched. Models are created,
// initialized and connected one after the other, each on a port of its own, until the plug-in
// refuses one; the count connected at that point is what fits. Then all are released.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "MetadataModelBase/IPluginModel.h"

namespace {

const unsigned kFirstPort = 20000;
const unsigned kMostModels = 4000;
const char kPortID[] = "UID_AC_LENEL_LISTENING_PORT";

// The process's address space in use, from /proc/self/status, in MiB.
unsigned long AddressSpaceMiB()
{
    std::ifstream status("/proc/self/status");
    std::string strKey;
    unsigned long ulKiB = 0;
    while (status >> strKey) {
        if (strKey == "VmSize:" && status >> ulKiB) {
            return ulKiB / 1024;
        }
    }
    return 0;
}

bool SetPort(IPluginModel2& model, unsigned uiPort)
{
    TPluginUIConfig setting{};
    std::snprintf(setting.sPluginID, sizeof setting.sPluginID, "%s", kPortID);
    std::snprintf(setting.sValue, sizeof setting.sValue, "%u", uiPort);
    return model.SetSourceConfigList(&setting, 1);
}

}  // namespace

int main(int argc, char** argv)
{
    const char* szPlugin = argc > 1 ? argv[1] : BENCH_PLUGIN_PATH;
    void* pModule = dlopen(szPlugin, RTLD_NOW);
    if (pModule == nullptr) {
        std::fprintf(stderr, "bench_model_capacity: %s\n", dlerror());
        return 2;
    }
    auto fnCreate = reinterpret_cast<fnCreatePluginModel>(dlsym(pModule, "CreatePluginModel"));
    auto fnRelease = reinterpret_cast<fnReleasePluginModel>(dlsym(pModule, "ReleasePluginModel"));
    if (fnCreate == nullptr || fnRelease == nullptr) {
        std::fprintf(stderr, "bench_model_capacity: %s has no entry points\n", szPlugin);
        return 2;
    }
    const unsigned long ulStartMiB = AddressSpaceMiB();
    std::vector<IPluginModel2*> vModels;
    std::string strStop = "the limit of this run";
    while (vModels.size() < kMostModels) {
        IPluginModel2* pModel = fnCreate();
        if (pModel == nullptr) {
            strStop = "CreatePluginModel answered null";
            break;
        }
        vModels.push_back(pModel);
        SetPort(*pModel, kFirstPort + static_cast<unsigned>(vModels.size()));
        if (!pModel->Initialize()) {
            strStop = "Initialize was refused (no room for the worker thread)";
            break;
        }
        if (!pModel->Connect(true)) {
            strStop = "Connect was refused (no room for the receiver thread)";
            break;
        }
    }
    const std::size_t uiConnected = vModels.size() - (strStop == "the limit of this run" ? 0 : 1);
    const unsigned long ulEndMiB = AddressSpaceMiB();
    std::printf("models connected: %zu; stopped by: %s\n", uiConnected, strStop.c_str());
    std::printf("address space: %lu MiB before the first model, %lu MiB with them, %.2f MiB per model\n", ulStartMiB,
                ulEndMiB, uiConnected ? static_cast<double>(ulEndMiB - ulStartMiB) / uiConnected : 0.0);
    std::fflush(stdout);
    for (IPluginModel2* pModel : vModels) {
        pModel->Disconnect(false);
    }
    for (IPluginModel2* pModel : vModels) {
        fnRelease(pModel);
    }
    return 0;
}
