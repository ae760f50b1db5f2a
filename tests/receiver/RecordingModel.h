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

#include "tests/support/StubModel.h"

class CRecordingModel : public CStubModel {
public:
    CRecordingModel() = default;

    bool WaitForLines(std::size_t uiCount, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<std::string> Lines();
    // Whether every line was handed on with a zero byte right behind its last byte.
    bool AllZeroTerminated();

protected:
    void DistributeMetadata(const char* sMetadata, int iMetadataLen) override;

private:
    std::mutex m_mutex;
    std::condition_variable m_cvLine;
    std::vector<std::string> m_vLines;
    bool m_bAllZeroTerminated = true;
};

#endif
