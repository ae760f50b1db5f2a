// Internal: what the fault suite adds to the test kit: a watchdog against hangs, state shared by
// test threads, memory checks over each case, and time bounds and counts that suit the checkers.
#ifndef TESTS_FAULT_FAULT_TEST_H
#define TESTS_FAULT_FAULT_TEST_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/Shared.h"

// Ends the process with a message when a step has not ended in time: a hang in the plug-in
// would otherwise hold the whole run until the test driver's time-out.
class CWatchdog {
public:
    CWatchdog(int iSeconds, const std::string& strWhat);
    ~CWatchdog();

    CWatchdog(const CWatchdog&) = delete;
    CWatchdog& operator=(const CWatchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_cvDone;
    bool m_bDone;
    std::thread m_thread;
};

// Samples resident memory every few milliseconds while it lives and keeps the highest value.
class CRssSampler {
public:
    CRssSampler();
    ~CRssSampler();

    CRssSampler(const CRssSampler&) = delete;
    CRssSampler& operator=(const CRssSampler&) = delete;

    long PeakKiB() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cvStop;
    bool m_bRunning;
    long m_lPeakKiB;
    std::thread m_thread;
};

// Records memory at the start of each case and checks at its end that it stayed flat.
class CFaultTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    long m_lRssAtStartKiB = 0;
};

bool IsUnderAsan();
bool IsUnderValgrind();
// Time bounds stretch under the slow checkers; the lower bounds of specified time-outs do not.
int Bound(int iMS);
// Memory allowed to grow over a case; the sanitizer keeps freed blocks in quarantine.
long MemoryMarginKiB();
// The full count normally, a smaller one under the sanitizer and under valgrind.
uint32_t Scaled(uint32_t uiFull, uint32_t uiAsan, uint32_t uiValgrind);

// Model cycles of the whole process, printed at the end of the long suite.
void AddCycles(uint64_t ullCycles);
uint64_t CycleCount();

#endif
