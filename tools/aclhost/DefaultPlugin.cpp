#include "aclhost/DefaultPlugin.h"

#include <stdlib.h>
#include <unistd.h>

#include <climits>

namespace {

const char kInstalledPlugin[] = ACLHOST_INSTALLED_PLUGIN;
// From the folder of the aclhost program to the plug-in built with it.
const char kBuiltPlugin[] = ACLHOST_BUILT_PLUGIN;

std::string BuiltPluginPath()
{
    char sProgram[PATH_MAX];
    const ssize_t iLength = readlink("/proc/self/exe", sProgram, sizeof sProgram - 1);
    if (iLength <= 0) {
        return std::string();
    }
    const std::string strProgram(sProgram, static_cast<std::size_t>(iLength));
    const std::string strBuilt = strProgram.substr(0, strProgram.rfind('/') + 1) + kBuiltPlugin;
    // Said in --help and loaded by this name, so it is said without the "tools/../".
    char sResolved[PATH_MAX];
    return realpath(strBuilt.c_str(), sResolved) != nullptr ? sResolved : std::string();
}

bool Exists(const std::string& strPath)
{
    return !strPath.empty() && access(strPath.c_str(), F_OK) == 0;
}

}  // namespace

std::string CDefaultPlugin::Find()
{
    const std::string strBuilt = BuiltPluginPath();
    if (Exists(strBuilt)) {
        return strBuilt;
    }
    return Exists(kInstalledPlugin) ? kInstalledPlugin : std::string();
}

std::string CDefaultPlugin::Help()
{
    const std::string strFound = Find();
    if (!strFound.empty()) {
        return "Path of the plug-in module (default: " + strFound + ")";
    }
    return std::string("Path of the plug-in module (default: the one built beside aclhost, else the installed one, ") +
           kInstalledPlugin + "; neither is there)";
}
