// The stream table: what it remembers per sender and stream, what a new incarnation does, and
// which stream it forgets when a sender's share or the whole table is full.
#include <string>

#include <gtest/gtest.h>

#include "MetadataModel3rdParty/MetadataModelACLenel/AckStreamTable.h"

namespace {

// Opens strName of strSender under incarnation "i1" (or strIncarnation); returns its highest.
struct CTableDriver {
    // The reference leads into the table's own entry, so a test records a number by assigning to
    // the call, as in Open("s", "door-a") = 42. eLast describes the latest call only and has to be
    // checked before the next one.
    uint64_t& Open(const std::string& strSender, const std::string& strName, const std::string& strIncarnation = "i1")
    {
        return table.Open(strSender, strName, strIncarnation, &eLast).ullHighest;
    }

    CAckStreamTable table;
    E_ACK_OPEN eLast = eAckOpenKnown;
};

}  // namespace

TEST(AckStreamTable, AStreamIsItsSendersOwnAndKeepsWhatWasRecorded)
{
    CTableDriver t;
    t.Open("10.0.0.1", "door-a") = 42;
    EXPECT_EQ(t.eLast, eAckOpenNew);
    EXPECT_EQ(t.Open("10.0.0.2", "door-a"), 0u) << "another sender's door-a is another stream";
    EXPECT_EQ(t.eLast, eAckOpenNew);
    EXPECT_EQ(t.Open("10.0.0.1", "door-a"), 42u);
    EXPECT_EQ(t.eLast, eAckOpenKnown);
    EXPECT_EQ(t.table.Size(), 2u);
}

TEST(AckStreamTable, ANewIncarnationStartsTheStreamAfresh)
{
    CTableDriver t;
    t.Open("s", "door-a", "old") = 42;
    EXPECT_EQ(t.Open("s", "door-a", "new"), 0u);
    EXPECT_EQ(t.eLast, eAckOpenRestarted);
    t.Open("s", "door-a", "new") = 3;
    EXPECT_EQ(t.eLast, eAckOpenKnown);
    // The restart replaced the entry instead of adding one beside it, so neither the 42 of "old"
    // nor the 3 of "new" can come back.
    EXPECT_EQ(t.Open("s", "door-a", "old"), 0u) << "the old incarnation is not the stream any more either";
    EXPECT_EQ(t.eLast, eAckOpenRestarted);
    EXPECT_EQ(t.table.Size(), 1u);
}

TEST(AckStreamTable, ASenderThatNamesManyStreamsForgetsOnlyItsOwn)
{
    CTableDriver t;
    t.Open("real", "door-1") = 7;
    // The count has to be above kMaxStreamsPerSender, or s0 would never be pushed out.
    for (int i = 0; i < 300; ++i) {
        t.Open("stranger", "s" + std::to_string(i)) = 1;
    }
    EXPECT_EQ(t.table.SizeOf("stranger"), CAckStreamTable::kMaxStreamsPerSender);
    EXPECT_EQ(t.Open("real", "door-1"), 7u);
    EXPECT_EQ(t.eLast, eAckOpenKnown);
    EXPECT_EQ(t.Open("stranger", "s299"), 1u) << "its most recent streams stay";
    // Asked last, because opening a forgotten stream enters it anew and may push out another.
    EXPECT_EQ(t.Open("stranger", "s0"), 0u) << "its least recent went";
}

TEST(AckStreamTable, AFullTableForgetsTheLeastRecentStreamOfTheSenderWithTheMost)
{
    // Room for 4 streams in all and 3 per sender, so that b can reach its share just as the table
    // fills up.
    CAckStreamTable table(4, 3);
    E_ACK_OPEN eOpen = eAckOpenKnown;
    table.Open("a", "a1", "i", &eOpen).ullHighest = 1;
    table.Open("b", "b1", "i", &eOpen).ullHighest = 1;
    table.Open("b", "b2", "i", &eOpen).ullHighest = 1;
    table.Open("b", "b3", "i", &eOpen).ullHighest = 1;
    table.Open("b", "b1", "i", &eOpen);  // b2 is now b's least recent
    // The fifth stream: a holds one and b three, so b pays with b2. a1 is the least recently
    // opened of all, yet it stays.
    table.Open("c", "c1", "i", &eOpen).ullHighest = 1;
    EXPECT_EQ(table.Size(), 4u);
    EXPECT_EQ(table.SizeOf("b"), 2u);
    for (const char* sKept : {"b1", "b3"}) {
        EXPECT_EQ(table.Open("b", sKept, "i", &eOpen).ullHighest, 1u) << sKept;
    }
    EXPECT_EQ(table.Open("a", "a1", "i", &eOpen).ullHighest, 1u) << "the sender with one stream keeps it";
    // This comes after the kept streams were checked, since entering b2 again in a full table
    // costs another stream its place.
    EXPECT_EQ(table.Open("b", "b2", "i", &eOpen).ullHighest, 0u) << "b2 was forgotten";
}
