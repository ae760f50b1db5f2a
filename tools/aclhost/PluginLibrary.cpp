#include "aclhost/PluginLibrary.h"

#include <dlfcn.h>
#include <unistd.h>

#include <fstream>

namespace {

std::string LoaderError()
{
    const char* sError = dlerror();
    return sError ? sError : "unknown reason";
}

// What an ELF file is built for, from its header's class and machine ("i386 (32-bit x86)"); empty
// for a file that cannot be read or is no ELF file, which the loader then describes itself.
std::string ElfArchitecture(const std::string& strPath)
{
    unsigned char sHeader[20];
    std::ifstream file(strPath, std::ios::binary);
    if (!file.read(reinterpret_cast<char*>(sHeader), sizeof(sHeader)) || sHeader[0] != 0x7f || sHeader[1] != 'E' ||
        sHeader[2] != 'L' || sHeader[3] != 'F') {
        return "";
    }
    const bool b64 = sHeader[4] == 2;
    const unsigned uiMachine = sHeader[5] == 2 ? (sHeader[18] << 8 | sHeader[19]) : (sHeader[19] << 8 | sHeader[18]);
    if (uiMachine == 3 && !b64) {
        return "i386 (32-bit x86)";
    }
    if (uiMachine == 62) {
        return b64 ? "x86-64 (64-bit x86)" : "x32 (x86-64 with 32-bit pointers)";
    }
    return "ELF machine " + std::to_string(uiMachine) + (b64 ? " (64-bit)" : " (32-bit)");
}

std::string OwnExecutable()
{
    char sPath[4096];
    const ssize_t iLength = readlink("/proc/self/exe", sPath, sizeof(sPath) - 1);
    return iLength > 0 ? std::string(sPath, static_cast<size_t>(iLength)) : std::string("aclhost");
}

// A process loads only a module of its own architecture, and the loader would say no more than
// "wrong ELF class"; this names both files and what each is built for.
void RequireOwnArchitecture(const std::string& strPath)
{
    const std::string strHost = OwnExecutable();
    const std::string strHostArchitecture = ElfArchitecture(strHost);
    const std::string strPluginArchitecture = ElfArchitecture(strPath);
    if (strHostArchitecture.empty() || strPluginArchitecture.empty() || strHostArchitecture == strPluginArchitecture) {
        return;
    }
    throw std::runtime_error("cannot load plug-in " + strPath + ": it is built for " + strPluginArchitecture +
                             ", and this aclhost, " + strHost + ", for " + strHostArchitecture +
                             "; a host loads only a plug-in of its own architecture, so use the plug-in built for " +
                             strHostArchitecture + " or an aclhost built for " + strPluginArchitecture);
}

}  // namespace

void CPluginLibrary::CModelReleaser::operator()(IPluginModel2* pModel) const
{
    if (m_fnRelease) {
        m_fnRelease(pModel);
    }
}

CPluginLibrary::CPluginLibrary(const std::string& strPath)
    : m_strPath(strPath), m_pHandle(nullptr), m_fnCreate(nullptr), m_fnRelease(nullptr)
{
    RequireOwnArchitecture(strPath);
    m_pHandle = dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!m_pHandle) {
        throw std::runtime_error("cannot load plug-in " + strPath + ": " + LoaderError());
    }
    m_fnCreate = reinterpret_cast<fnCreatePluginModel>(dlsym(m_pHandle, "CreatePluginModel"));
    m_fnRelease = reinterpret_cast<fnReleasePluginModel>(dlsym(m_pHandle, "ReleasePluginModel"));
    if (!m_fnCreate || !m_fnRelease) {
        dlclose(m_pHandle);
        throw std::runtime_error("plug-in " + strPath +
                                 " does not export CreatePluginModel and ReleasePluginModel");
    }
}

CPluginLibrary::~CPluginLibrary()
{
    dlclose(m_pHandle);
}

CPluginLibrary::ModelPtr CPluginLibrary::CreateModel() const
{
    IPluginModel2* pModel = m_fnCreate();
    if (!pModel) {
        throw std::runtime_error("plug-in " + m_strPath + " built no model");
    }
    return ModelPtr(pModel, CModelReleaser(m_fnRelease));
}
