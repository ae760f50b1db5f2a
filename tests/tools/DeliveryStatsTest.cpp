// aclhost's counts of lines and deliveries: a delivery starts a new line unless it repeats the
// previous text for a channel later in the order, and a reader on another thread sees counts
// that agree with each other while deliveries come and the console changes the channel order.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "aclhost/DeliveryStats.h"

namespace {

struct T_DELIVERY {
    unsigned long long ullChID;
    const char* sLine;
};

struct T_CASE {
    const char* sName;
    std::vector<T_DELIVERY> vDeliveries;
    unsigned long long ullLines;
};

const T_CASE kCases[] = {
    {"one line to three channels in order", {{1, "a"}, {2, "a"}, {3, "a"}}, 1},
    {"the same text again for an earlier channel is the next line", {{1, "a"}, {2, "a"}, {1, "a"}}, 2},
    {"another text for a later channel is the next line", {{1, "a"}, {2, "b"}}, 2},
    {"the same length and place, another text", {{1, "ab"}, {3, "ac"}}, 2},
    {"a channel outside the order comes after every channel in it", {{3, "a"}, {99, "a"}, {1, "a"}}, 2},
    {"empty lines", {{1, ""}, {2, ""}, {2, ""}}, 2},
};

}  // namespace

TEST(DeliveryStats, ALineIsCountedOnceForAllItsChannels)
{
    for (const T_CASE& c : kCases) {
        SCOPED_TRACE(c.sName);
        CDeliveryStats stats({1, 2, 3});
        // One buffer for every line, as the plug-in serves lines in place.
        char sBuffer[16];
        for (const T_DELIVERY& delivery : c.vDeliveries) {
            const std::string strLine = delivery.sLine;
            strLine.copy(sBuffer, strLine.size());
            stats.CountDelivery(delivery.ullChID, sBuffer, static_cast<int>(strLine.size()));
        }
        const CDeliveryStats::T_STATS_SNAPSHOT snapshot = stats.Snapshot();
        EXPECT_EQ(snapshot.ullLines, c.ullLines);
        EXPECT_EQ(snapshot.ullDeliveries, c.vDeliveries.size());
        unsigned long long ullSum = 0;
        for (const auto& entry : snapshot.mapPerChannel) {
            ullSum += entry.second;
        }
        EXPECT_EQ(ullSum, c.vDeliveries.size());
    }
}

// Every line goes to channels 1 and 2; the console moves channel 2 ahead and back meanwhile.
TEST(DeliveryStats, AReaderSeesCountsThatAgreeWhileDeliveriesComeAndTheOrderChanges)
{
    const unsigned long long kLines = 300000;
    CDeliveryStats stats({1, 2});
    std::atomic<bool> bDone{false};
    std::thread deliveries([&]() {
        for (unsigned long long i = 0; i < kLines; ++i) {
            const std::string strLine = std::to_string(i);
            stats.CountDelivery(1, strLine.data(), static_cast<int>(strLine.size()));
            stats.CountDelivery(2, strLine.data(), static_cast<int>(strLine.size()));
        }
        bDone = true;
    });
    unsigned long long ullLastDeliveries = 0;
    for (unsigned uiTurn = 0; !bDone; ++uiTurn) {
        stats.SetChannelOrder(uiTurn % 2 == 0 ? std::vector<unsigned long long>{2, 1, 3}
                                              : std::vector<unsigned long long>{1, 2});
        const CDeliveryStats::T_STATS_SNAPSHOT snapshot = stats.Snapshot();
        EXPECT_EQ(snapshot.mapPerChannel.at(1) + snapshot.mapPerChannel.at(2), snapshot.ullDeliveries);
        EXPECT_LE(snapshot.ullLines, snapshot.ullDeliveries);
        EXPECT_GE(snapshot.ullDeliveries, ullLastDeliveries);
        ullLastDeliveries = snapshot.ullDeliveries;
    }
    deliveries.join();
    const CDeliveryStats::T_STATS_SNAPSHOT snapshot = stats.Snapshot();
    EXPECT_EQ(snapshot.ullDeliveries, 2 * kLines);
    EXPECT_EQ(snapshot.mapPerChannel.at(1), kLines);
    EXPECT_EQ(snapshot.mapPerChannel.at(3), 0u);
}
