// Internal: a test model whose data path records every line the receiver hands on, so tests see
// the receiver's framing itself, lines without keys and keep-alive lines included.
#ifndef TESTS_RECEIVER_RECORDING_MODEL_H
#define TESTS_RECEIVER_RECORDING_MODEL_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "MetadataModelBase/PluginModelBase.h"

class CRecordingModel : public CMetadataModelBase1 {
public:
    CRecordingModel() = default;

    bool WaitForLines(std::size_t uiCount, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<std::string> Lines();
    // Whether every line was handed on with a zero byte right behind its last byte.
    bool AllZeroTerminated();

protected:
    bool InitDeviceInfo() override { return true; }
    bool InitCategoryType() override { return true; }
    bool InitChannelInfo() override { return true; }
    bool InitChannelRelation() override { return true; }
    bool InitPropertyItem() override { return true; }
    bool InitialModel() override { return true; }
    bool UninitialModel() override { return true; }
    bool ConnectModel() override { return true; }
    bool DisconnectModel() override { return true; }
    bool InitFilterProfile() override { return true; }
    bool InitSupportEventList() override { return true; }
    void DistributeMetadata(const char* sMetadata, int iMetadataLen) override;

private:
    std::mutex m_mutex;
    std::condition_variable m_cvLine;
    std::vector<std::string> m_vLines;
    bool m_bAllZeroTerminated = true;
};

#endif
