#include "PluginLibrary.h"

#include <dlfcn.h>

CPluginLibrary& CPluginLibrary::Instance()
{
    static CPluginLibrary s_library;
    return s_library;
}

// A first model is made and released at once, so one-time set-up of the runtime inside the
// plug-in is not counted as growth by the first case that measures memory.
CPluginLibrary::CPluginLibrary() : m_pHandle(nullptr), m_fnCreate(nullptr), m_fnRelease(nullptr)
{
    m_pHandle = dlopen(ACL_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    if (m_pHandle == nullptr) {
        m_strError = dlerror();
        return;
    }
    m_fnCreate = reinterpret_cast<fnCreatePluginModel>(dlsym(m_pHandle, "CreatePluginModel"));
    m_fnRelease = reinterpret_cast<fnReleasePluginModel>(dlsym(m_pHandle, "ReleasePluginModel"));
    if (!IsLoaded()) {
        m_strError = "the plug-in lacks its entry points";
        return;
    }
    m_fnRelease(m_fnCreate());
}
