// The channel match table: each identifier pair finds its channels in the order given, through
// collisions and rebuilds, and a pair nobody has finds nothing.
#include <gtest/gtest.h>

#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/ChannelMatchTable.h"

namespace {

using T_IDS = CChannelMatchTable::T_CHANNEL_IDS;

std::vector<unsigned long long> Matches(const CChannelMatchTable& table, int iPanelID, int iDeviceID)
{
    std::vector<unsigned long long> vChannels;
    for (unsigned int i = table.First(iPanelID, iDeviceID); i != CChannelMatchTable::kNone; i = table.Next(i)) {
        vChannels.push_back(table.ChannelID(i));
    }
    return vChannels;
}

using Channels = std::vector<unsigned long long>;

}  // namespace

TEST(ChannelMatchTable, AnEmptyTableMatchesNothing)
{
    CChannelMatchTable table;
    EXPECT_EQ(table.First(0, 0), CChannelMatchTable::kNone);
    table.Assign({});
    EXPECT_EQ(table.First(1, 2), CChannelMatchTable::kNone);
}

TEST(ChannelMatchTable, ChannelsOfOnePairComeInTheOrderGiven)
{
    CChannelMatchTable table;
    table.Assign({{30, 1, 2}, {10, 5, 5}, {20, 1, 2}, {40, 2, 1}, {5, 1, 2}});
    EXPECT_EQ(Matches(table, 1, 2), (Channels{30, 20, 5}));
    EXPECT_EQ(Matches(table, 5, 5), (Channels{10}));
    EXPECT_EQ(Matches(table, 2, 1), (Channels{40}));
    EXPECT_EQ(Matches(table, 1, 1), Channels{});
    EXPECT_EQ(Matches(table, -1, 2), Channels{});
}

// Enough pairs that many share a slot and probe past each other, including the extremes of int.
TEST(ChannelMatchTable, EveryPairOfALargeTableFindsOnlyItsOwnChannels)
{
    std::vector<T_IDS> vChannels;
    unsigned long long ullChID = 1;
    for (int iPanel = -20; iPanel < 20; ++iPanel) {
        for (int iDevice = 0; iDevice < 50; ++iDevice) {
            vChannels.push_back({ullChID++, iPanel, iDevice});
        }
    }
    vChannels.push_back({ullChID++, 2147483647, -2147483647 - 1});
    vChannels.push_back({ullChID++, -2147483647 - 1, 2147483647});
    CChannelMatchTable table;
    table.Assign(vChannels);
    for (const T_IDS& ids : vChannels) {
        EXPECT_EQ(Matches(table, ids.iPanelID, ids.iDeviceID), Channels{ids.ullChID})
            << ids.iPanelID << "/" << ids.iDeviceID;
    }
    EXPECT_EQ(Matches(table, 20, 0), Channels{});
    EXPECT_EQ(Matches(table, 0, 50), Channels{});
}

TEST(ChannelMatchTable, AssignReplacesTheWholeTable)
{
    CChannelMatchTable table;
    table.Assign({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}});
    table.Assign({{4, 2, 2}});
    EXPECT_EQ(Matches(table, 1, 1), Channels{});
    EXPECT_EQ(Matches(table, 2, 2), (Channels{4}));
    EXPECT_EQ(Matches(table, 3, 3), Channels{});
}

// A walk whose table was rebuilt smaller under it (a call that reached back in) ends.
TEST(ChannelMatchTable, NextOfAnEntryTheTableNoLongerHasEndsTheWalk)
{
    CChannelMatchTable table;
    table.Assign({{1, 7, 7}, {2, 8, 8}, {3, 7, 7}});
    const unsigned int uiEntry = table.First(7, 7);
    table.Assign({});
    EXPECT_EQ(table.Next(uiEntry), CChannelMatchTable::kNone);
    EXPECT_EQ(table.Next(CChannelMatchTable::kNone), CChannelMatchTable::kNone);
}
