/*
 * Checks that resident memory stays within a fixed bound over thousands of socket operations, once
 * for accepted connections and once for listen calls that fail. Both tests run warm-up rounds,
 * take a baseline, repeat the operation and compare the growth with the bound.
 */
#include "MetadataModelHelper/SocketHelper.h"
#include "tests/helper/SocketTestSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>

using namespace SocketTest;

namespace {

// Memory is compared after a warm-up, so caches that fill once do not count as growth.
const int kWarmUpCycles = 200;
// Spread over 5000 accepts this is about 209 bytes a cycle, and over 20000 failed listens about 52
// bytes an attempt, so even a small steady leak exceeds it.
const long kAllowedGrowthBytes = 1024 * 1024;

// The address sanitizer keeps freed memory in quarantine, so resident size grows there anyway.
#if defined(__SANITIZE_ADDRESS__)
const bool kResidentSizeMeaningful = false;
#else
const bool kResidentSizeMeaningful = true;
#endif

// The second number in statm counts resident pages, hence the page size factor: 1000 pages of 4096
// bytes give 4096000. A failed open or parse gives -1, which the callers' check of the baseline
// turns into a test failure.
long ResidentBytes()
{
    long lPages = 0;
    long lResident = 0;
    FILE* pFile = std::fopen("/proc/self/statm", "r");
    if (pFile == nullptr) {
        return -1;
    }
    const int nRead = std::fscanf(pFile, "%ld %ld", &lPages, &lResident);
    std::fclose(pFile);
    return nRead == 2 ? lResident * sysconf(_SC_PAGESIZE) : -1;
}

// One peer connection accepted into a fresh object and closed, listening side first.
void AcceptOnce(CSocketHelper& listener, WORD wPort)
{
    CSocketHelper peer;
    // One thread is enough, because the kernel completes the connection from the listen backlog
    // before Accept is called.
    ASSERT_EQ(peer.Connect(kLoopback, wPort, true, kPeerTimeoutUS), APR_SUCCESS);
    ASSERT_TRUE(WaitReadable(listener.GetSocket()));
    CSocketHelper server;
    ASSERT_EQ(listener.Accept(server), APR_SUCCESS);
    server.Close();
    peer.Close();
}

TEST(SocketHelperMemory, AcceptCyclesKeepListenerMemoryBounded)
{
    if (!kResidentSizeMeaningful) {
        GTEST_SKIP() << "resident size is not meaningful under the address sanitizer";
    }
    const int kCycles = 5000;
    CSocketHelper listener;
    ASSERT_EQ(listener.Listen(0, 8), APR_SUCCESS);
    const WORD wPort = LocalPort(listener.GetSocket());
    for (int i = 0; i < kWarmUpCycles; ++i) {
        // An ASSERT inside AcceptOnce only leaves that helper, so this wrapper is what ends the
        // test at the first failure.
        ASSERT_NO_FATAL_FAILURE(AcceptOnce(listener, wPort));
    }
    const long lBefore = ResidentBytes();
    ASSERT_GT(lBefore, 0);
    for (int i = 0; i < kCycles; ++i) {
        ASSERT_NO_FATAL_FAILURE(AcceptOnce(listener, wPort));
    }
    EXPECT_LT(ResidentBytes() - lBefore, kAllowedGrowthBytes);
}

TEST(SocketHelperMemory, FailedListenCallsKeepMemoryBounded)
{
    if (!kResidentSizeMeaningful) {
        GTEST_SKIP() << "resident size is not meaningful under the address sanitizer";
    }
    const int kAttempts = 20000;
    CSocketHelper busy;
    ASSERT_EQ(busy.Listen(0, 1), APR_SUCCESS);
    const WORD wPort = LocalPort(busy.GetSocket());
    // One object takes all the failed calls, so anything a call leaves behind in it would pile up
    // until the test ends.
    CSocketHelper retrying;
    for (int i = 0; i < kWarmUpCycles; ++i) {
        ASSERT_NE(retrying.Listen(wPort, 1), APR_SUCCESS);
    }
    const long lBefore = ResidentBytes();
    ASSERT_GT(lBefore, 0);
    for (int i = 0; i < kAttempts; ++i) {
        ASSERT_NE(retrying.Listen(wPort, 1), APR_SUCCESS);
    }
    EXPECT_LT(ResidentBytes() - lBefore, kAllowedGrowthBytes);
}

}  // namespace
