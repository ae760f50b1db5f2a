// aclhost's ring between the delivering thread and the writer: records come out whole and in
// order across many wraps of a small ring, it refuses what does not fit until room is released,
// and a producer and a consumer on two threads agree.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "aclhost/DeliveryRing.h"

namespace {

// Record i: i % 61 bytes, each the low byte of i plus its position.
std::string RecordOf(uint32_t i)
{
    std::string strRecord(i % 61, '\0');
    for (std::size_t k = 0; k < strRecord.size(); ++k) {
        strRecord[k] = static_cast<char>(i + k);
    }
    return strRecord;
}

bool Push(CDeliveryRing& ring, uint32_t i)
{
    const std::string strRecord = RecordOf(i);
    char* pAt = ring.Reserve(strRecord.size());
    if (pAt == nullptr) {
        return false;
    }
    std::memcpy(pAt, strRecord.data(), strRecord.size());
    ring.Publish();
    return true;
}

std::string PopOne(CDeliveryRing& ring)
{
    std::size_t uiSize = 0;
    const char* pAt = ring.Front(&uiSize);
    std::string strRecord(pAt, uiSize);
    ring.Pop();
    return strRecord;
}

}  // namespace

TEST(DeliveryRing, RefusesWhatDoesNotFitUntilRoomIsReleasedAndKeepsOrderAcrossWraps)
{
    CDeliveryRing ring(256);
    uint32_t uiNext = 0;
    uint32_t uiRead = 0;
    for (int iRound = 0; iRound < 200; ++iRound) {
        while (Push(ring, uiNext)) {
            ++uiNext;
        }
        ASSERT_NE(ring.Published(), ring.Popped()) << "a ring that refuses must hold something";
        // Popping without releasing frees nothing.
        const uint32_t uiHeld = ring.Published() - ring.Popped();
        for (uint32_t k = 0; k < (uiHeld + 1) / 2; ++k) {
            ASSERT_EQ(PopOne(ring), RecordOf(uiRead)) << "record " << uiRead;
            ++uiRead;
        }
        EXPECT_FALSE(Push(ring, uiNext));
        ring.Release();
    }
    while (ring.Published() != ring.Popped()) {
        ASSERT_EQ(PopOne(ring), RecordOf(uiRead));
        ++uiRead;
    }
    EXPECT_EQ(uiRead, uiNext);
    EXPECT_GT(uiNext, 400u);  // some 20 KiB through 256 bytes: many times round
}

TEST(DeliveryRing, AProducerAndAConsumerOnTwoThreadsAgreeOnEveryRecord)
{
    const uint32_t kRecords = 200000;
    CDeliveryRing ring(1024);
    std::thread producer([&] {
        for (uint32_t i = 0; i < kRecords; ++i) {
            while (!Push(ring, i)) {
                std::this_thread::yield();
            }
        }
    });
    uint32_t uiRead = 0;
    bool bSame = true;
    while (uiRead < kRecords && bSame) {
        if (ring.Published() == ring.Popped()) {
            ring.Release();
            std::this_thread::yield();
            continue;
        }
        bSame = PopOne(ring) == RecordOf(uiRead);
        ++uiRead;
        if (uiRead % 7 == 0) {
            ring.Release();
        }
    }
    ring.Release();
    if (!bSame) {
        producer.detach();  // it may wait for room forever; the process ends with the test run
    } else {
        producer.join();
    }
    EXPECT_TRUE(bSame) << "record " << uiRead - 1 << " differs";
    EXPECT_EQ(uiRead, kRecords);
}

// A writer that keeps up empties the ring at every record: the ring then begins again at its
// start rather than cycling through (and touching) every page of it.
TEST(DeliveryRing, AnEmptyRingFarFromItsStartBeginsAgainAtItsStart)
{
    CDeliveryRing ring(1u << 20);
    char* pFirst = ring.Reserve(100);
    ASSERT_NE(pFirst, nullptr);
    ring.Publish();
    char* pHighest = pFirst;
    for (uint32_t i = 0; i < 20000; ++i) {
        PopOne(ring);
        ring.Release();
        char* pAt = ring.Reserve(100);
        ASSERT_NE(pAt, nullptr);
        pHighest = std::max(pHighest, pAt);
        ring.Publish();
    }
    EXPECT_LT(pHighest - pFirst, 128 << 10) << "records of 2 MiB in all went past the ring's first 128 KiB";
    EXPECT_EQ(PopOne(ring).size(), 100u);
}
