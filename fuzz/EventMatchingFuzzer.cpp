// Key extraction and channel matching: one Lenel model with a counting host callback and a few
// channels, fed arbitrary event lines through the receiving thread's entry point. The channels
// delivered to, and their order, must be those a plain reference computes from the line and the
// configuration lists the model reports; every delivery passes the line's own pointer and length.
//
// The input gives the value texts (and the order of the panel and device entries) of two of the
// channels, then the line itself, zero bytes included.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/MetadataModelACLenel.h"
#include "MetadataModelBase/ConnectionMarkers.h"
#include "MetadataModelBase/PluginText.h"
#include "fuzz/FuzzCheck.h"

namespace {

const unsigned long long kDeviceID = 0x5A;
const char* const kPanel = Lenel::SettingID(Lenel::eChannelPanel);
const char* const kDevice = Lenel::SettingID(Lenel::eChannelDevice);
const unsigned long long kFuzzedA = 0xF1;
const unsigned long long kFuzzedB = 0xF2;

struct Delivery {
    unsigned long long ullDeviceID;
    unsigned long long ullChID;
    const char* sText;
    int iLen;
};

std::vector<Delivery> g_vDeliveries;

void OnMetadata(unsigned long long ullDeviceID, unsigned long long ullChID, const char* sMetadata, int iLen, void*)
{
    g_vDeliveries.push_back(Delivery {ullDeviceID, ullChID, sMetadata, iLen});
}

std::vector<TPluginUIConfig> Config(const std::string& strFirstID, const std::string& strFirst,
                                    const std::string& strSecondID, const std::string& strSecond)
{
    std::vector<TPluginUIConfig> vConfig(2);
    CopyText(vConfig[0].sPluginID, strFirstID);
    CopyText(vConfig[0].sValue, strFirst);
    CopyText(vConfig[1].sPluginID, strSecondID);
    CopyText(vConfig[1].sValue, strSecond);
    return vConfig;
}

void AddChannel(CMetadataModelACLenel& model, unsigned long long ullChID, const char* szPanel, const char* szDevice)
{
    TPluginID id;
    CopyText(id.sPluginID, Lenel::kChannelPluginID);
    FUZZ_CHECK(model.AddChannel(kDeviceID, ullChID, &id));
    std::vector<TPluginUIConfig> vConfig = Config(kPanel, szPanel, kDevice, szDevice);
    model.SetChannelConfigList(ullChID, vConfig.data(), 2);
}

// Built once: construction and channel set-up are not what is being fuzzed.
CMetadataModelACLenel& Model()
{
    static CMetadataModelACLenel* pModel = [] {
        CMetadataModelACLenel* p = new CMetadataModelACLenel;
        p->SetDeviceID(kDeviceID);
        p->RegisterMetadataCallbackFunc(&OnMetadata, &g_vDeliveries);
        AddChannel(*p, 0xA1, "3", "5");
        AddChannel(*p, kFuzzedA, "1", "1");
        AddChannel(*p, 0xB2, "3", "6");
        AddChannel(*p, 0xC3, " +03x", "5");
        AddChannel(*p, kFuzzedB, "1", "1");
        AddChannel(*p, 0xD4, "1073741824", "1073741824");
        return p;
    }();
    return *pModel;
}

// The value of the first "key":"value" pair in the text up to its first zero byte, or empty.
std::string ReferenceValue(const std::string& strLine, const char* szKey)
{
    const std::string strText(strLine.c_str());
    const std::string strPattern = std::string("\"") + szKey + "\":\"";
    const char* pFound = std::strstr(strText.c_str(), strPattern.c_str());
    if (pFound == nullptr) {
        return std::string();
    }
    const char* pStart = pFound + strPattern.size();
    const char* pEnd = std::strchr(pStart, '"');
    return pEnd == nullptr ? std::string() : std::string(pStart, pEnd);
}

// The platform's conversion, clamped to int32 as strtol clamps on a 32-bit long.
int ReferenceNumber(const std::string& strText)
{
    return static_cast<int>(std::clamp<long long>(std::strtoll(strText.c_str(), nullptr, 10), INT32_MIN, INT32_MAX));
}

std::vector<T_METADATA_CONFIG> ReportedConfig(CMetadataModelACLenel& model, unsigned long long ullChID)
{
    unsigned int uiSize = 0;
    FUZZ_CHECK(model.GetChannelConfigListSize(ullChID, &uiSize));
    std::vector<TPluginUIConfig> vRecords(uiSize);
    FUZZ_CHECK(model.GetChannelConfigList(ullChID, vRecords.data(), uiSize));
    std::vector<T_METADATA_CONFIG> vConfig;
    for (const TPluginUIConfig& record : vRecords) {
        T_METADATA_CONFIG setting;
        setting.strPropertyID = ReadText(record.sPluginID);
        setting.strValue = ReadText(record.sValue);
        vConfig.push_back(setting);
    }
    return vConfig;
}

std::vector<unsigned long long> ExpectedChannels(CMetadataModelACLenel& model, const std::string& strLine)
{
    std::vector<unsigned long long> vExpected;
    if (std::strcmp(strLine.c_str(), kConnectionLostMarker) == 0) {
        return vExpected;
    }
    const int iPanel = ReferenceNumber(ReferenceValue(strLine, Lenel::kPanelKey));
    const int iDevice = ReferenceNumber(ReferenceValue(strLine, Lenel::kDeviceKey));
    unsigned int uiCount = 0;
    FUZZ_CHECK(model.GetChannelCount(kDeviceID, &uiCount));
    for (unsigned int i = 0; i < uiCount; ++i) {
        unsigned long long ullChID = 0;
        FUZZ_CHECK(model.GetChannelID(kDeviceID, i, &ullChID));
        const std::vector<T_METADATA_CONFIG> vConfig = ReportedConfig(model, ullChID);
        if (vConfig.size() >= 2 && vConfig[0].strPropertyID == kPanel && vConfig[1].strPropertyID == kDevice &&
            ReferenceNumber(vConfig[0].strValue) == iPanel && ReferenceNumber(vConfig[1].strValue) == iDevice) {
            vExpected.push_back(ullChID);
        }
    }
    return vExpected;
}

void ConfigureFuzzed(CMetadataModelACLenel& model, unsigned long long ullChID, FuzzedDataProvider& input)
{
    const bool bSwapped = input.ConsumeBool();
    const std::string strPanel = input.ConsumeRandomLengthString(24);
    const std::string strDevice = input.ConsumeRandomLengthString(24);
    std::vector<TPluginUIConfig> vConfig = bSwapped ? Config(kDevice, strDevice, kPanel, strPanel)
                                                    : Config(kPanel, strPanel, kDevice, strDevice);
    model.SetChannelConfigList(ullChID, vConfig.data(), 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t uiSize)
{
    CMetadataModelACLenel& model = Model();
    FuzzedDataProvider input(pData, uiSize);
    ConfigureFuzzed(model, kFuzzedA, input);
    ConfigureFuzzed(model, kFuzzedB, input);
    const std::string strLine = input.ConsumeRemainingBytesAsString();

    const std::vector<unsigned long long> vExpected = ExpectedChannels(model, strLine);
    g_vDeliveries.clear();
    CMetadataModelBase1::DataCallback(strLine.c_str(), static_cast<int>(strLine.size()), &model);

    FUZZ_CHECK(g_vDeliveries.size() == vExpected.size());
    for (std::size_t i = 0; i < vExpected.size(); ++i) {
        FUZZ_CHECK(g_vDeliveries[i].ullChID == vExpected[i]);
        FUZZ_CHECK(g_vDeliveries[i].ullDeviceID == kDeviceID);
        FUZZ_CHECK(g_vDeliveries[i].sText == strLine.c_str());
        FUZZ_CHECK(g_vDeliveries[i].iLen == static_cast<int>(strLine.size()));
    }
    return 0;
}
