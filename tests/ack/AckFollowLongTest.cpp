// aclpeer --follow over a minute: a file that grows by one line a second.
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tests/ack/AckFollowScene.h"

// A file that grows by one line a second for a minute: every line goes as it comes, none twice.
TEST_F(AckFollowTest, AFileGrowingByALineASecondForAMinuteHasEachLineDeliveredOnce)
{
    Append(1);
    CToolProcess sender(ACLPEER_PATH, SenderArgs());
    ExpectAllDelivered(sender);
    for (int i = 1; i < 60; ++i) {
        const auto tNext = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        Append(1);
        ExpectAllDelivered(sender);
        std::this_thread::sleep_until(tNext);  // the writer's pace, not a wait for aclpeer
    }
    StopOnceConfirmed(sender);
    ExpectEveryLineOnce();
}
