/*
 * Checks that a metadata channel behaves as a plain value that owns its settings and its subtree
 * of child channels. The tests set something, read it back through out-parameters that were filled
 * with other data beforehand, and so tell a real overwrite from a call that did nothing. The last
 * test builds a tree three levels deep and changes copy and original in turn, to prove that
 * neither copying nor assignment leaves nodes shared between two trees.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MetadataModelBase/MetadataChannel.h"

namespace {

using ::testing::HasSubstr;

// Compares position by position, so the same settings in another order count as different. The
// size check comes first because the loop indexes both lists by the length of the left one.
bool SameConfig(const std::vector<T_METADATA_CONFIG>& vLeft, const std::vector<T_METADATA_CONFIG>& vRight)
{
    if (vLeft.size() != vRight.size()) {
        return false;
    }
    for (std::size_t i = 0; i < vLeft.size(); ++i) {
        if (vLeft[i].strPropertyID != vRight[i].strPropertyID || vLeft[i].strValue != vRight[i].strValue) {
            return false;
        }
    }
    return true;
}

CMetadataChannel MakeChannel(unsigned long long ullChID)
{
    CMetadataChannel channel;
    channel.SetChannelDeviceID(ullChID);
    return channel;
}

TEST(MetadataChannel, FreshChannelHasAllBitsIdEnabledAndNothingElse)
{
    CMetadataChannel channel;
    EXPECT_EQ(channel.GetChannelDeviceID(), 0xFFFFFFFFFFFFFFFFULL);
    bool bEnable = false;
    EXPECT_TRUE(channel.GetChannelEnable(bEnable));
    EXPECT_TRUE(bEnable);
    EXPECT_EQ(channel.GetChannelPluginID(), "");
    // Starts with one entry, so the empty list below shows that the getter cleared it.
    std::vector<T_METADATA_CONFIG> vConfig(1);
    EXPECT_TRUE(channel.GetChannelConfigList(vConfig));
    EXPECT_TRUE(vConfig.empty());
    EXPECT_TRUE(channel.GetChildChannel().empty());
}

TEST(MetadataChannel, EmptyPluginIdIsRefusedWithAssertLineAndKeepsOldId)
{
    CMetadataChannel channel;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(channel.SetChannelPluginID(""));
    // The text stops at "line=" so that the test does not depend on where the assert stands in its
    // source.
    EXPECT_THAT(testing::internal::GetCapturedStderr(),
                HasSubstr("## ASSERT fail: file=MetadataModelBase/MetadataChannel line="));
    EXPECT_EQ(channel.GetChannelPluginID(), "");

    EXPECT_TRUE(channel.SetChannelPluginID("ID_AC_LENEL_CH"));
    // This capture only keeps the expected assert line out of the test output; what counts here is
    // that the earlier identifier survives the refusal.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(channel.SetChannelPluginID(""));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(channel.GetChannelPluginID(), "ID_AC_LENEL_CH");
}

TEST(MetadataChannel, ConfigListReadBackReplacesOutListAndKeepsOrder)
{
    CMetadataChannel channel;
    // The repeated UID_B and the unknown identifier must both come back, since the channel neither
    // merges nor filters settings.
    std::vector<T_METADATA_CONFIG> vSet = {
        {"UID_B", "2"}, {"UID_A", "1"}, {"UID_B", "3"}, {"NO_SUCH_PROPERTY", ""}};
    EXPECT_TRUE(channel.SetChannelConfigList(vSet));

    // Five old entries against four new ones: a getter that overwrote in place without shrinking
    // the list would leave one "OLD" at the end.
    std::vector<T_METADATA_CONFIG> vGot = {{"OLD", "x"}, {"OLD", "y"}, {"OLD", "z"}, {"OLD", "w"}, {"OLD", "v"}};
    EXPECT_TRUE(channel.GetChannelConfigList(vGot));
    EXPECT_TRUE(SameConfig(vGot, vSet));

    std::vector<T_METADATA_CONFIG> vEmpty;
    EXPECT_TRUE(channel.SetChannelConfigList(vEmpty));
    EXPECT_TRUE(channel.GetChannelConfigList(vGot));
    EXPECT_TRUE(vGot.empty());
}

TEST(MetadataChannel, CopyCarriesIndependentSubtree)
{
    CMetadataChannel original = MakeChannel(1);
    original.SetChannelPluginID("ID_AC_LENEL_CH");
    CMetadataChannel child = MakeChannel(2);
    std::vector<T_METADATA_CONFIG> vConfig = {{"UID_PANEL", "7"}};
    child.SetChannelConfigList(vConfig);
    child.GetChildChannel().push_back(MakeChannel(3));
    // The list holds channels by value, so the child is copied in here with its settings and its
    // own child 3; it has to be complete before this line.
    original.GetChildChannel().push_back(child);

    CMetadataChannel copy = original;
    // A reference into the copy's child list, so the edits below act on the tree itself; it stays
    // valid as long as that list is not resized.
    CMetadataChannel& copyChild = copy.GetChildChannel().at(0);
    copyChild.SetChannelDeviceID(20);
    copyChild.SetChannelEnable(false);
    std::vector<T_METADATA_CONFIG> vChanged = {{"UID_PANEL", "8"}};
    copyChild.SetChannelConfigList(vChanged);
    copyChild.GetChildChannel().at(0).SetChannelDeviceID(30);

    const CMetadataChannel& origChild = original.GetChildChannel().at(0);
    EXPECT_EQ(origChild.GetChannelDeviceID(), 2u);
    bool bEnable = false;
    origChild.GetChannelEnable(bEnable);
    EXPECT_TRUE(bEnable);
    std::vector<T_METADATA_CONFIG> vGot;
    origChild.GetChannelConfigList(vGot);
    EXPECT_TRUE(SameConfig(vGot, vConfig));
    EXPECT_EQ(original.GetChildChannel().at(0).GetChildChannel().at(0).GetChannelDeviceID(), 3u);

    // And the reverse: changing the original leaves the copy alone.
    original.GetChildChannel().at(0).SetChannelDeviceID(200);
    // This destroys the channel origChild refers to, so that reference must not be used from here
    // on.
    original.GetChildChannel().clear();
    ASSERT_EQ(copy.GetChildChannel().size(), 1u);
    EXPECT_EQ(copy.GetChildChannel().at(0).GetChannelDeviceID(), 20u);
    EXPECT_EQ(copy.GetChannelPluginID(), "ID_AC_LENEL_CH");

    CMetadataChannel assigned;
    assigned = copy;
    // Assignment must copy the subtree as deeply as construction does: emptying the source's
    // grandchildren leaves the assigned tree with its one.
    copy.GetChildChannel().at(0).GetChildChannel().clear();
    EXPECT_EQ(assigned.GetChildChannel().at(0).GetChildChannel().size(), 1u);
}

}  // namespace
