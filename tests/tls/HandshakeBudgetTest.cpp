// The handshake budget of each sender address: a burst, then a steady rate, and addresses apart.
#include <gtest/gtest.h>

#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/HandshakeBudget.h"

namespace {

// How many handshakes strAddress may start at llNowMS, taking them all.
unsigned int TakeAll(CHandshakeBudget& budget, const std::string& strAddress, int64_t llNowMS)
{
    unsigned int uiTaken = 0;
    while (uiTaken <= CHandshakeBudget::kBurst && budget.Take(strAddress, llNowMS)) {
        ++uiTaken;
    }
    return uiTaken;
}

}  // namespace

TEST(HandshakeBudget, BurstThenSteadyRatePerAddress)
{
    CHandshakeBudget budget;
    EXPECT_EQ(TakeAll(budget, "10.0.0.1", 1000), 32u);
    EXPECT_EQ(TakeAll(budget, "10.0.0.2", 1000), 32u) << "another address has its own";
    EXPECT_EQ(TakeAll(budget, "10.0.0.1", 1061), 0u) << "a token takes 62 ms";
    EXPECT_EQ(TakeAll(budget, "10.0.0.1", 1062), 1u);
    EXPECT_EQ(TakeAll(budget, "10.0.0.1", 2062), 16u) << "16 a second";
    EXPECT_EQ(TakeAll(budget, "10.0.0.1", 60000), 32u) << "refilled, never more than the burst";
}

// Addresses beyond the most that are kept are let through rather than refused, and an address
// whose bucket is full again makes room for a new one.
TEST(HandshakeBudget, AddressesBeyondTheKeptOnesAreNotRefused)
{
    CHandshakeBudget budget;
    for (std::size_t i = 0; i < CHandshakeBudget::kMaxAddresses; ++i) {
        ASSERT_EQ(TakeAll(budget, "a" + std::to_string(i), 1000), 32u);
    }
    EXPECT_EQ(TakeAll(budget, "newcomer", 1000), 33u) << "unbudgeted while every kept bucket refills";
    EXPECT_EQ(TakeAll(budget, "a0", 1000), 0u);
    EXPECT_EQ(TakeAll(budget, "later", 10000), 32u) << "kept again once the others have refilled";
}
