// Internal: aclhost's loaded plug-in module: dlopen by path, the two entry points, owned models.
#ifndef TOOLS_ACLHOST_PLUGIN_LIBRARY_H
#define TOOLS_ACLHOST_PLUGIN_LIBRARY_H

#include "MetadataModelBase/IPluginModel.h"

#include <memory>
#include <stdexcept>
#include <string>

// A model is handed back to the module that made it, through ReleasePluginModel; the library
// therefore has to outlive every model it created.
class CPluginLibrary {
public:
    class CModelReleaser {
    public:
        explicit CModelReleaser(fnReleasePluginModel fnRelease = nullptr) : m_fnRelease(fnRelease) {}
        void operator()(IPluginModel2* pModel) const;

    private:
        fnReleasePluginModel m_fnRelease;
    };
    using ModelPtr = std::unique_ptr<IPluginModel2, CModelReleaser>;

    // Throws std::runtime_error naming the path and the reason: a plug-in built for another
    // architecture than aclhost (both named), or the loader's words.
    explicit CPluginLibrary(const std::string& strPath);
    ~CPluginLibrary();
    CPluginLibrary(const CPluginLibrary&) = delete;
    CPluginLibrary& operator=(const CPluginLibrary&) = delete;

    // A new, independent model; throws std::runtime_error when the plug-in builds none.
    ModelPtr CreateModel() const;

    const std::string& GetPath() const { return m_strPath; }

private:
    std::string m_strPath;
    void* m_pHandle;
    fnCreatePluginModel m_fnCreate;
    fnReleasePluginModel m_fnRelease;
};

#endif
