// Different models of the loaded plug-in are started, connected, stopped and released on several
// host threads at the same time, as a host with many sources does.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RecordingHost.h"

namespace {

const int kThreads = 8;
const int kModelsPerThread = 4;
const int kRounds = 3;

// One host thread's share: its models started together, then stopped together, round after
// round. Each failure is noted with what failed.
void RunModels(int iThread, std::vector<std::string>& vFailures)
{
    for (int iRound = 0; iRound < kRounds; ++iRound) {
        std::vector<std::unique_ptr<CRecordingHost>> vHosts;
        for (int i = 0; i < kModelsPerThread; ++i) {
            vHosts.emplace_back(new CRecordingHost(0x1000ull * (iThread + 1) + i));
        }
        for (std::unique_ptr<CRecordingHost>& pHost : vHosts) {
            if (!pHost->IsCreated() || !pHost->Start()) {
                vFailures.push_back("start of device " + std::to_string(pHost->DeviceID()));
            }
        }
        for (std::unique_ptr<CRecordingHost>& pHost : vHosts) {
            if (!pHost->IsCreated() || !pHost->Stop() || pHost->Status() != eMETADATA_STATUS_DISCONNECT ||
                !pHost->WaitForEvents(eMETADATA_EVENT_CONNECTION_LOST, 1)) {
                vFailures.push_back("stop of device " + std::to_string(pHost->DeviceID()));
            }
            if (pHost->EventCount(eMETADATA_EVENT_CONNECTION_RESTORE) != 1 || pHost->WrongDeviceIDs() != 0) {
                vFailures.push_back("events of device " + std::to_string(pHost->DeviceID()));
            }
        }
    }
}

}  // namespace

TEST(PluginModelsInParallel, StartAndStopOnSeveralHostThreadsAtOnceEachAsAlone)
{
    std::vector<std::vector<std::string>> vFailures(kThreads);
    std::vector<std::thread> vThreads;
    for (int i = 0; i < kThreads; ++i) {
        vThreads.emplace_back(RunModels, i, std::ref(vFailures[i]));
    }
    for (std::thread& thread : vThreads) {
        thread.join();
    }
    for (const std::vector<std::string>& vOfThread : vFailures) {
        for (const std::string& strFailure : vOfThread) {
            ADD_FAILURE() << strFailure;
        }
    }
}
