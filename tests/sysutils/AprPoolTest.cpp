/*
 * Checks the pool wrappers: the root pool's single instance, memory that outlives a change of
 * cache size, a pool usable again after clear, and the count of live pools.
 */
#include "utility/sysutils/apr/apr_object.h"
#include "utility/sysutils/apr/apr_pool.h"
#include "utility/sysutils/apr/apr_root.h"

#include <gtest/gtest.h>

#include <cstring>

using SysUtils::AprObject;
using SysUtils::AprPool;
using SysUtils::AprRoot;

TEST(AprRoot, IsOneInstanceWithARootPool)
{
    AprRoot* pRoot = AprRoot::instance();
    ASSERT_NE(pRoot, nullptr);
    EXPECT_EQ(AprRoot::instance(), pRoot);
    EXPECT_NE(pRoot->getRootPool(), nullptr);
}

TEST(AprPool, MemoryLastsUntilClearAndThePoolStaysUsable)
{
    AprPool pool(1048576);
    char* pText = static_cast<char*>(pool.alloc(16));
    ASSERT_NE(pText, nullptr);
    std::strcpy(pText, "kept");
    pool.setCacheSize(4096);
    EXPECT_STREQ(pText, "kept");
    // pText is invalid from here on; the second call clears a pool that is already empty.
    pool.clear();
    pool.clear();
    char* pAgain = static_cast<char*>(pool.alloc(16));
    ASSERT_NE(pAgain, nullptr);
    std::strcpy(pAgain, "again");
    EXPECT_STREQ(pAgain, "again");
}

TEST(AprPool, CountsLivePools)
{
    // Compared as a difference, since other pools such as the root may be alive in the process.
    int32_t iBefore = AprPool::liveCount();
    {
        AprObject first;
        AprObject second;
        EXPECT_EQ(AprPool::liveCount(), iBefore + 2);
        EXPECT_NE(first.thePool().guts(), second.thePool().guts());
    }
    EXPECT_EQ(AprPool::liveCount(), iBefore);
}
