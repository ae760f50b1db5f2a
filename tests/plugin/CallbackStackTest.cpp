// The host's callbacks run on the plug-in's threads, whose stacks are sized for the plug-in's
// own needs plus room for a callback doing ordinary work: both kinds of callback, on both
// threads, may use a good part of that room.
#include <gtest/gtest.h>

#include <cstddef>

#include "tests/support/RecordingHost.h"
#include "tests/support/TestPeer.h"

namespace {

const std::size_t kCallbackStackBytes = 160 * 1024;

// Writes and reads kCallbackStackBytes of the calling thread's stack, as a heavy callback might.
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

}  // namespace

TEST(PluginCallbackStack, CallbacksOnTheWorkerAndTheReceiverMayUseTheRoomTheHeaderPromises)
{
    CRecordingHost host;
    ASSERT_TRUE(host.IsCreated());
    ASSERT_TRUE(host.AddChannel(1, 3, 5));
    host.SetMetadataHook([](unsigned long long, const char*, int) { UseStack(); });
    host.SetEventHook([](unsigned int) { UseStack(); });
    ASSERT_TRUE(host.Start());
    CTestPeer peer;
    ASSERT_TRUE(peer.Connect(host.Port()));
    ASSERT_TRUE(host.WaitForEvents(eMETADATA_EVENT_CONNECTION_RESTORE, 2));  // the worker's, the receiver's
    ASSERT_TRUE(peer.SendLines(3));
    EXPECT_TRUE(host.WaitForDeliveries(1, 3));
    EXPECT_TRUE(host.Stop());
}
