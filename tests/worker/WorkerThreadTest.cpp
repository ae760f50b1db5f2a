// The worker as an operator sees it: a thread named for what it does, and a failed start that
// names the model it was for.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "tests/support/ProcessStatus.h"
#include "tests/worker/WorkerTestModel.h"

namespace {

const int kGenerousMS = 3000;

std::string CurrentThreadName()
{
    char sName[16] = {};
    pthread_getname_np(pthread_self(), sName, sizeof sName);
    return sName;
}

// Room for what the address space already holds and a little more, never for a thread's stack.
void LimitAddressSpace()
{
    unsigned long ulPages = 0;
    FILE* pStatm = std::fopen("/proc/self/statm", "r");
    if (pStatm == nullptr || std::fscanf(pStatm, "%lu", &ulPages) != 1) {
        std::_Exit(2);
    }
    std::fclose(pStatm);
    const rlim_t ulLimit = static_cast<rlim_t>(ulPages) * 4096 + 64 * 1024;
    const rlimit limit = {ulLimit, ulLimit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) {
        std::_Exit(2);
    }
}

}  // namespace

TEST(WorkerThread, RunsTheHostsEventCallbackUnderTheNameAclWorker)
{
    CEventLog log;
    std::mutex mxName;
    std::string strName;
    log.m_fnReaction = [&](unsigned int) {
        std::lock_guard<std::mutex> lock(mxName);
        strName = CurrentThreadName();
    };
    CWorkerTestModel model;
    model.RegisterEventCallbackFunc(&CEventLog::Record, &log);
    ASSERT_TRUE(model.Initialize());
    ASSERT_TRUE(model.Connect(true));
    ASSERT_TRUE(log.WaitForCount(1, kGenerousMS));
    {
        std::lock_guard<std::mutex> lock(mxName);
        EXPECT_EQ(strName, "acl-worker");
    }
    EXPECT_TRUE(model.Uninitialize());
}

TEST(WorkerThread, AFailedStartIsReportedWithTheModelsDeviceID)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs address space of its own in the limited process";
#endif
    if (!AddressSpaceCapRefusesMappings()) {
        GTEST_SKIP() << kAddressSpaceCapIgnored;
    }
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            CWorkerTestModel model;
            model.SetDeviceID(kTestDeviceID);
            LimitAddressSpace();
            std::_Exit(model.Initialize() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0),
        "Create thread\\(0x[0-9a-f]+, worker of the model of device 1122334455667788\\) failed");
}
