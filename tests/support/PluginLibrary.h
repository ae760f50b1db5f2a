// Internal: the built plug-in as every test suite loads it: once per process with RTLD_NOW, as a
// host loads it, and never unloaded, as a host keeps it.
#ifndef TESTS_SUPPORT_PLUGIN_LIBRARY_H
#define TESTS_SUPPORT_PLUGIN_LIBRARY_H

#include <string>

#include "MetadataModelBase/IPluginModel.h"

class CPluginLibrary {
public:
    static CPluginLibrary& Instance();

    bool IsLoaded() const { return m_fnCreate != nullptr && m_fnRelease != nullptr; }
    void* Handle() const { return m_pHandle; }
    const std::string& LoadError() const { return m_strError; }
    fnCreatePluginModel Create() const { return m_fnCreate; }
    fnReleasePluginModel Release() const { return m_fnRelease; }

private:
    CPluginLibrary();

    void* m_pHandle;
    std::string m_strError;
    fnCreatePluginModel m_fnCreate;
    fnReleasePluginModel m_fnRelease;
};

#endif
