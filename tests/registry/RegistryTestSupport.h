// Internal: shared helpers of the registry tests: models of the loaded plug-in, a bare model
// over the base for tests that need their own descriptors, and record builders.
#ifndef TESTS_REGISTRY_REGISTRY_TEST_SUPPORT_H
#define TESTS_REGISTRY_REGISTRY_TEST_SUPPORT_H

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "MetadataModelBase/IPluginModel.h"
#include "MetadataModelBase/PluginText.h"
#include "tests/support/StubModel.h"

// Releases a model through the plug-in's own entry point.
struct PluginModelReleaser {
    void operator()(IPluginModel2* pModel) const;
};
typedef std::unique_ptr<IPluginModel2, PluginModelReleaser> PluginModelPtr;

// A new Lenel model from the loaded plug-in; the test fails if the plug-in cannot be loaded.
PluginModelPtr CreateLenelModel();

// A model over the base with no descriptors, channel types or profiles of its own; tests add them.
class CBareModel : public CStubModel {
public:
    CBareModel() = default;
    ~CBareModel() override = default;

    void AddSourceProperty(CMetadataProperty* pProperty) { m_vSourceProperty.push_back(pProperty); }
    void AddChannelProperty(const std::string& strPluginID, CMetadataProperty* pProperty)
    {
        m_mapChProperty[strPluginID].push_back(pProperty);
    }
    void AddFilterProfile(const T_CHANNEL_PROFILE& profile) { m_vFilterProfile.push_back(profile); }

protected:
    bool ConnectModel() override { return false; }
};

inline TPluginID MakePluginID(const std::string& strPluginID)
{
    TPluginID id;
    CopyText(id.sPluginID, strPluginID);
    return id;
}

inline TPluginUIConfig MakeUIConfig(const std::string& strID, const std::string& strValue)
{
    TPluginUIConfig element;
    CopyText(element.sPluginID, strID);
    CopyText(element.sValue, strValue);
    return element;
}

// Fills a record with a byte no operation writes, so a test can tell written bytes from others.
const unsigned char kSentinel = 0xAB;
template <class T>
void FillSentinel(T& record)
{
    std::memset(&record, kSentinel, sizeof(record));
}

template <class T>
bool IsUntouched(const T& record)
{
    const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(&record);
    for (std::size_t i = 0; i < sizeof(record); ++i) {
        if (pBytes[i] != kSentinel) {
            return false;
        }
    }
    return true;
}

// True when every byte from the first zero to the end of the array is zero.
template <std::size_t N>
bool IsZeroFilledBehindText(const char (&sText)[N])
{
    std::size_t i = 0;
    while (i < N && sText[i] != 0) {
        ++i;
    }
    if (i == N) {
        return false;
    }
    for (; i < N; ++i) {
        if (sText[i] != 0) {
            return false;
        }
    }
    return true;
}

#endif
