/*
 * Checks the path of a request from being pushed on the queue to being marked as processed. The
 * queue is used like a standard container: a consumer copies the front message, erases it and then
 * calls MessageProcessed on its copy. That call turns the message into a no-operation and signals
 * the event given with the push, which is how the sender learns that its request is done. The
 * event is shared by pointer, so it must outlive the messages that refer to it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "MetadataModelBase/MetadataMessageQueue.h"
#include "utility/sysutils/apr/apr_cond.h"

namespace {

using ::testing::HasSubstr;

// The queue must not be empty. The message is copied before the erase, which destroys the element
// in the queue.
CMetadataMessage TakeFront(CMetadataMessageQueue& queue)
{
    CMetadataMessage message = queue.front();
    queue.erase(queue.begin());
    return message;
}

int CountAssertLines(const std::string& strErr)
{
    int iCount = 0;
    // The first hit must name the queue's own source file; from there on any assert line counts,
    // so one extra failure would turn an expected 1 into 2. Searching from pos + 1 steps past the
    // current hit.
    for (std::size_t pos = strErr.find("## ASSERT fail: file=MetadataModelBase/MetadataMessageQueue line=");
         pos != std::string::npos; pos = strErr.find("## ASSERT fail:", pos + 1)) {
        ++iCount;
    }
    return iCount;
}

TEST(MetadataMessage, FreshMessageIsNoOperation)
{
    CMetadataMessage message;
    EXPECT_EQ(message.GetMessageType(), eMETADATA_MSG_NOOPERATION);
    EXPECT_EQ(message.GetMessageParam(), nullptr);
}

TEST(MetadataMessageQueue, HandsOutRequestsInPushOrder)
{
    int iParam = 0;
    CMetadataMessageQueue queue;
    queue.PushMessage(eMETADATA_MSG_CONNECT, nullptr, nullptr);
    queue.PushMessage(eMETADATA_MSG_DISCONNECT, &iParam, nullptr);
    queue.PushMessage(eMETADATA_MSG_CONNECT, nullptr, nullptr);
    ASSERT_EQ(queue.size(), 3u);

    EXPECT_EQ(TakeFront(queue).GetMessageType(), eMETADATA_MSG_CONNECT);
    CMetadataMessage second = TakeFront(queue);
    EXPECT_EQ(second.GetMessageType(), eMETADATA_MSG_DISCONNECT);
    EXPECT_EQ(second.GetMessageParam(), &iParam);
    EXPECT_EQ(TakeFront(queue).GetMessageType(), eMETADATA_MSG_CONNECT);
    EXPECT_TRUE(queue.empty());
}

TEST(MetadataMessage, ProcessedWithoutEventOnlyResetsKind)
{
    CMetadataMessage message;
    message.SetMessage(eMETADATA_MSG_DISCONNECT, nullptr, nullptr);
    testing::internal::CaptureStderr();
    message.MessageProcessed();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(message.GetMessageType(), eMETADATA_MSG_NOOPERATION);
}

TEST(MetadataMessage, RequestWithParameterIsHandledWithOneAssertLine)
{
    int iParam = 0;
    // A parameter that is not null costs one assert line for either kind, yet the message is still
    // completed and its event signalled, so a sender would not be left waiting.
    for (EMetadataMessage eMsg : {eMETADATA_MSG_CONNECT, eMETADATA_MSG_DISCONNECT}) {
        SysUtils::AprCond event(false);
        CMetadataMessage message;
        message.SetMessage(eMsg, &iParam, &event);
        testing::internal::CaptureStderr();
        message.MessageProcessed();
        EXPECT_EQ(CountAssertLines(testing::internal::GetCapturedStderr()), 1) << "kind " << eMsg;
        EXPECT_EQ(message.GetMessageType(), eMETADATA_MSG_NOOPERATION);
        EXPECT_TRUE(event.timedwait(0));
    }
}

TEST(MetadataMessage, ProcessedSignalsEventOnceAndForgetsIt)
{
    SysUtils::AprCond event(false);
    CMetadataMessageQueue queue;
    queue.PushMessage(eMETADATA_MSG_CONNECT, nullptr, &event);
    CMetadataMessage message = TakeFront(queue);
    // Taken while the message still holds the event pointer; the copy keeps that pointer after the
    // original has dropped its own.
    CMetadataMessage copy = message;

    EXPECT_FALSE(event.timedwait(0));
    message.MessageProcessed();
    EXPECT_EQ(message.GetMessageType(), eMETADATA_MSG_NOOPERATION);
    // A successful wait uses up the signal, which is why the next wait can show that no new one
    // was sent.
    EXPECT_TRUE(event.timedwait(0));

    // The handled message no longer refers to the event: handling it again signals nothing.
    message.MessageProcessed();
    EXPECT_FALSE(event.timedwait(0));

    // A copy made before handling shares the event.
    copy.MessageProcessed();
    EXPECT_TRUE(event.timedwait(0));
}

TEST(MetadataMessage, ProcessedWakesWaiterOnAnotherThread)
{
    SysUtils::AprCond event(false);
    CMetadataMessageQueue queue;
    queue.PushMessage(eMETADATA_MSG_DISCONNECT, nullptr, &event);
    std::thread worker([&queue] {
        CMetadataMessage message = TakeFront(queue);
        message.MessageProcessed();
    });
    // The worker may signal before this wait starts; the signal stays set until a wait takes it,
    // so the order does not matter. The 3000 limit keeps a lost signal from hanging the test.
    EXPECT_TRUE(event.timedwait(3000));
    // Must run even when the wait failed, since destroying a joinable thread ends the program;
    // hence EXPECT and not ASSERT above. It also keeps queue and event alive until the worker is
    // done.
    worker.join();
}

}  // namespace
