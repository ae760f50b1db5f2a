#include "aclhost/PluginLibrary.h"

#include <dlfcn.h>

namespace {

std::string LoaderError()
{
    const char* sError = dlerror();
    return sError ? sError : "unknown reason";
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
