// Micro-benchmark of event distribution: the cost of handing one line to the model's data path
// (key lookup, channel matching, host callback) against the number of channels and the line size,
// and the cost of a line that matches no channel.
// Drives the model directly, without sockets or threads.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/MetadataModelACLenel.h"
#include "MetadataModelBase/PluginText.h"
#include "bench/LineGenerator.h"

namespace {

const unsigned long long kDeviceID = 1;
const unsigned kDistinctLines = 1024;

// The host's callback: counts deliveries so the run can check that every line matched once.
void CountDelivery(unsigned long long, unsigned long long, const char*, int, void* pData)
{
    ++*static_cast<uint64_t*>(pData);
}

TPluginUIConfig Setting(const std::string& strID, const std::string& strValue)
{
    TPluginUIConfig setting;
    CopyText(setting.sPluginID, strID);
    CopyText(setting.sValue, strValue);
    return setting;
}

// A model with uiChannels channels, one per panel/device pair of the generated lines.
std::unique_ptr<CMetadataModelACLenel> MakeModel(unsigned uiChannels, uint64_t* pullDeliveries)
{
    std::unique_ptr<CMetadataModelACLenel> pModel(new CMetadataModelACLenel());
    pModel->SetDeviceID(kDeviceID);
    TPluginID channelType;
    CopyText(channelType.sPluginID, Lenel::kChannelPluginID);
    for (unsigned k = 0; k < uiChannels; ++k) {
        const unsigned long long ullChID = CLineGenerator::ChannelID(k);
        TPluginUIConfig aSettings[2] = {
            Setting(Lenel::SettingID(Lenel::eChannelPanel), std::to_string(CLineGenerator::PanelOf(k))),
            Setting(Lenel::SettingID(Lenel::eChannelDevice), std::to_string(CLineGenerator::DeviceOf(k)))};
        pModel->AddChannel(kDeviceID, ullChID, &channelType);
        pModel->SetChannelConfigList(ullChID, aSettings, 2);
    }
    pModel->RegisterMetadataCallbackFunc(&CountDelivery, pullDeliveries);
    return pModel;
}

void BM_DistributeLine(benchmark::State& state)
{
    const unsigned uiChannels = static_cast<unsigned>(state.range(0));
    const unsigned uiLineBytes = static_cast<unsigned>(state.range(1));
    const CLineGenerator generator(uiLineBytes, uiChannels);
    std::vector<std::string> vLines;
    for (unsigned i = 0; i < kDistinctLines; ++i) {
        vLines.push_back(generator.MakeEventLine(i, generator.ChannelFor(i), 0));
    }
    uint64_t ullDeliveries = 0;
    std::unique_ptr<CMetadataModelACLenel> pModel = MakeModel(uiChannels, &ullDeliveries);

    uint64_t ullLines = 0;
    uint64_t ullBytes = 0;
    for (auto _ : state) {
        const std::string& strLine = vLines[ullLines % kDistinctLines];
        CMetadataModelBase1::DataCallback(strLine.c_str(), static_cast<int>(strLine.size()), pModel.get());
        ++ullLines;
        ullBytes += strLine.size();
    }
    if (ullDeliveries != ullLines) {
        state.SkipWithError("a line did not reach exactly one channel");
    }
    state.SetItemsProcessed(static_cast<int64_t>(ullLines));
    state.SetBytesProcessed(static_cast<int64_t>(ullBytes));
}

// Lines of a sender whose identifiers no channel has: the cost of noting them (one line on
// standard error a minute) instead of delivering.
void BM_DistributeUnmatchedLine(benchmark::State& state)
{
    const unsigned uiLineBytes = static_cast<unsigned>(state.range(0));
    const CLineGenerator generator(uiLineBytes, 16);
    std::vector<std::string> vLines;
    for (unsigned i = 0; i < kDistinctLines; ++i) {
        vLines.push_back(generator.MakeEventLine(i, generator.ChannelFor(i), 0));
    }
    uint64_t ullDeliveries = 0;
    std::unique_ptr<CMetadataModelACLenel> pModel = MakeModel(0, &ullDeliveries);

    uint64_t ullLines = 0;
    for (auto _ : state) {
        const std::string& strLine = vLines[ullLines % kDistinctLines];
        CMetadataModelBase1::DataCallback(strLine.c_str(), static_cast<int>(strLine.size()), pModel.get());
        ++ullLines;
    }
    if (ullDeliveries != 0) {
        state.SkipWithError("a line reached a channel");
    }
    state.SetItemsProcessed(static_cast<int64_t>(ullLines));
}

}  // namespace

BENCHMARK(BM_DistributeLine)->ArgNames({"channels", "bytes"})->ArgsProduct({{1, 16, 256}, {100, 200, 1000}});
BENCHMARK(BM_DistributeUnmatchedLine)->ArgName("bytes")->Arg(200);

BENCHMARK_MAIN();
