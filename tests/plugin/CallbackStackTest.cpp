// The host's callbacks run on the plug-in's threads. A host process with a lot of static
// thread-local storage (this executable holds 128 KiB of it, as a host built with a large
// per-thread buffer may) must still find at least 2 MiB of free stack when a callback is entered,
// on the worker (event callback) and on the receiver (metadata and event callbacks).
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <map>
#include <mutex>
#include <string>

#include "tests/support/RecordingHost.h"
#include "tests/support/TestPeer.h"

namespace {

const std::size_t kHostTlsBytes = 128 * 1024;
const std::size_t kPromisedFreeBytes = 2 * 1024 * 1024;
const std::size_t kCallbackStackBytes = 1536 * 1024;

// Static TLS of the host process: every thread, the plug-in's too, carries a copy.
__thread unsigned char g_aHostTls[kHostTlsBytes];

// Bytes of stack between the caller's frame and the thread's guard page.
__attribute__((noinline)) std::size_t FreeStackBytes()
{
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) {
        return 0;
    }
    void* pLowest = nullptr;
    std::size_t uiSize = 0;
    pthread_attr_getstack(&attr, &pLowest, &uiSize);
    pthread_attr_destroy(&attr);
    return static_cast<std::size_t>(static_cast<char*>(__builtin_frame_address(0)) - static_cast<char*>(pLowest));
}

// Writes and reads kCallbackStackBytes of the calling thread's stack, as a heavy callback
// (a database client, a name lookup, an interpreter) might.
__attribute__((noinline)) unsigned int UseStack()
{
    volatile unsigned char aBytes[kCallbackStackBytes];
    for (std::size_t i = 0; i < kCallbackStackBytes; i += 256) {
        aBytes[i] = static_cast<unsigned char>(i >> 8);
    }
    unsigned int uiSum = 0;
    for (std::size_t i = 0; i < kCallbackStackBytes; i += 256) {
        uiSum += aBytes[i];
    }
    return uiSum;
}

std::string CurrentThreadName()
{
    char sName[16] = {};
    pthread_getname_np(pthread_self(), sName, sizeof sName);
    return std::string(sName).substr(0, 6);  // "acl-wo" or "acl-rx"
}

// The least free stack seen at a callback's entry, per thread (by the start of its name).
class CStackRoom {
public:
    void Enter()
    {
        const std::size_t uiFree = FreeStackBytes();
        g_aHostTls[uiFree % kHostTlsBytes] = 1;  // the host really uses its TLS
        std::lock_guard<std::mutex> lock(m_mx);
        std::size_t& uiLeast = m_mapLeast.emplace(CurrentThreadName(), std::numeric_limits<std::size_t>::max()).first->second;
        uiLeast = std::min(uiLeast, uiFree);
    }
    std::map<std::string, std::size_t> Least()
    {
        std::lock_guard<std::mutex> lock(m_mx);
        return m_mapLeast;
    }

private:
    std::mutex m_mx;
    std::map<std::string, std::size_t> m_mapLeast;
};

}  // namespace

TEST(PluginCallbackStack, CallbacksFindTwoMiBFreeOnBothThreadsInAHostWithLargeStaticTls)
{
    CStackRoom room;
    CRecordingHost host;
    ASSERT_TRUE(host.IsCreated());
    ASSERT_TRUE(host.AddChannel(1, 3, 5));
    host.SetMetadataHook([&room](unsigned long long, const char*, int) {
        room.Enter();
        UseStack();
    });
    host.SetEventHook([&room](unsigned int) {
        room.Enter();
        UseStack();
    });
    ASSERT_TRUE(host.Start());
    CTestPeer peer;
    ASSERT_TRUE(peer.Connect(host.Port()));
    ASSERT_TRUE(host.WaitForEvents(eMETADATA_EVENT_CONNECTION_RESTORE, 2));  // the worker's, the receiver's
    ASSERT_TRUE(peer.SendLines(3));
    EXPECT_TRUE(host.WaitForDeliveries(1, 3));
    EXPECT_TRUE(host.Stop());

    const std::map<std::string, std::size_t> mapLeast = room.Least();
    ASSERT_EQ(mapLeast.size(), 2u) << "callbacks on the worker and on the receiver";
    for (const auto& entry : mapLeast) {
        EXPECT_GE(entry.second, kPromisedFreeBytes) << "free stack at a callback's entry on " << entry.first;
    }
}
