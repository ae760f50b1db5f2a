// The stream table: what it remembers per stream and which stream it forgets when full.
#include <gtest/gtest.h>

#include "MetadataModel3rdParty/MetadataModelACLenel/AckStreamTable.h"

TEST(AckStreamTable, AnUnknownStreamStartsAtZeroAndKeepsWhatWasRecorded)
{
    CAckStreamTable table;
    uint64_t& ullFirst = table.Open("door-a");
    EXPECT_EQ(ullFirst, 0u);
    ullFirst = 42;
    table.Open("door-b") = 7;
    EXPECT_EQ(table.Open("door-a"), 42u);
    EXPECT_EQ(table.Open("door-b"), 7u);
    EXPECT_EQ(table.Size(), 2u);
}

TEST(AckStreamTable, WhenFullTheLeastRecentlyOpenedIsForgotten)
{
    CAckStreamTable table(3);
    table.Open("a") = 1;
    table.Open("b") = 2;
    table.Open("c") = 3;
    table.Open("a");  // a is now the most recent, b the least
    table.Open("d") = 4;
    EXPECT_EQ(table.Size(), 3u);
    EXPECT_EQ(table.Open("a"), 1u);
    EXPECT_EQ(table.Open("c"), 3u);
    EXPECT_EQ(table.Open("d"), 4u);
    EXPECT_EQ(table.Open("b"), 0u) << "b was forgotten and starts again";
    EXPECT_EQ(table.Size(), 3u);
}
