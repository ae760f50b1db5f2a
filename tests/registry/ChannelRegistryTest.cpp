// The channel registry as a host drives it through the loaded plug-in.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "tests/registry/RegistryTestSupport.h"

namespace {

const char* const kLenelChannel = Lenel::kChannelPluginID;

// Gives each test a new model. The helpers check the model's answers with EXPECT, so a wrong
// answer inside a helper is reported while the test goes on.
class ChannelRegistry : public testing::Test {
protected:
    void SetUp() override
    {
        m_pModel = CreateLenelModel();
        ASSERT_NE(m_pModel, nullptr);
    }

    // Adds a channel and returns what the registry printed on standard output.
    std::string Add(unsigned long long ullParentID, unsigned long long ullChID, const std::string& strPluginID,
                    bool bExpected = true)
    {
        const TPluginID id = MakePluginID(strPluginID);
        // Captures around the one call only: googletest allows a single stdout capture at a time,
        // so it must be ended before the next Add.
        testing::internal::CaptureStdout();
        const bool bResult = m_pModel->AddChannel(ullParentID, ullChID, &id);
        const std::string strOut = testing::internal::GetCapturedStdout();
        EXPECT_EQ(bResult, bExpected) << "parent " << ullParentID << " channel " << ullChID;
        return strOut;
    }

    unsigned int Count(unsigned long long ullParentID)
    {
        // An unlikely start value, so a call that answers true without writing shows up in the
        // result.
        unsigned int uiCount = 0xDEAD;
        EXPECT_TRUE(m_pModel->GetChannelCount(ullParentID, &uiCount));
        return uiCount;
    }

    // Reads the IDs by position from 0 to the count minus 1, so the result also shows the order of
    // the list.
    std::vector<unsigned long long> ChildIDs(unsigned long long ullParentID)
    {
        std::vector<unsigned long long> vIDs;
        const unsigned int uiCount = Count(ullParentID);
        for (unsigned int i = 0; i < uiCount; ++i) {
            unsigned long long ullID = 0;
            EXPECT_TRUE(m_pModel->GetChannelID(ullParentID, i, &ullID));
            vIDs.push_back(ullID);
        }
        return vIDs;
    }

    std::string PluginIDOf(unsigned long long ullChID)
    {
        TPluginID id;
        // Fills the array with a pattern first; without it, bytes the model failed to zero behind
        // the text could pass unnoticed.
        FillSentinel(id);
        EXPECT_TRUE(m_pModel->GetChannelPluginID(ullChID, &id));
        EXPECT_TRUE(IsZeroFilledBehindText(id.sPluginID));
        return ReadText(id.sPluginID);
    }

    // Uses the answer of IsChannelEnable as a presence test and ignores the flag itself, so a
    // disabled channel still exists. The ID is looked up at any depth, not just at the top level.
    bool Exists(unsigned long long ullChID)
    {
        bool bEnable = false;
        return m_pModel->IsChannelEnable(ullChID, &bEnable);
    }

    PluginModelPtr m_pModel;
};

TEST_F(ChannelRegistry, AddCreatesTopLevelChannelWithDefaultSettingsAndTraces)
{
    // The trace line names the parent, the new channel and the size of the parent's list after the
    // append.
    EXPECT_EQ(Add(0, 5, kLenelChannel), "[MDS Channel]:[0] CID: [5] Size:[1]\n");

    EXPECT_EQ(ChildIDs(0), std::vector<unsigned long long>{5});
    EXPECT_EQ(PluginIDOf(5), kLenelChannel);
    bool bEnable = false;
    EXPECT_TRUE(m_pModel->IsChannelEnable(5, &bEnable));
    EXPECT_TRUE(bEnable);

    unsigned int uiSize = 0;
    ASSERT_TRUE(m_pModel->GetChannelConfigListSize(5, &uiSize));
    // The array below has room for two elements, so a different size must end the test here.
    ASSERT_EQ(uiSize, 2u);
    TPluginUIConfig config[2];
    ASSERT_TRUE(m_pModel->GetChannelConfigList(5, config, 2));
    EXPECT_STREQ(config[0].sPluginID, "UID_AC_LENEL_CH_PANEL");
    EXPECT_STREQ(config[0].sValue, "1");
    EXPECT_STREQ(config[1].sPluginID, "UID_AC_LENEL_CH_DEVICE");
    EXPECT_STREQ(config[1].sValue, "1");
}

TEST_F(ChannelRegistry, TraceLinePrintsIDsInHexAndSizeAfterAppend)
{
    // Makes this ID name the top level, so the trace line can show a parent ID with hexadecimal
    // letters.
    ASSERT_TRUE(m_pModel->SetDeviceID(0xABCDEF0123ULL));
    Add(0xABCDEF0123ULL, 1, kLenelChannel);
    EXPECT_EQ(Add(0xABCDEF0123ULL, 0xFFFFFFFFFFFFFFFFULL, kLenelChannel),
              "[MDS Channel]:[ABCDEF0123] CID: [FFFFFFFFFFFFFFFF] Size:[2]\n");
}

TEST_F(ChannelRegistry, DuplicateInSameListIsReportedAndNotAdded)
{
    Add(0, 5, kLenelChannel);
    const TPluginUIConfig panel = MakeUIConfig(Lenel::SettingID(Lenel::eChannelPanel), "9");
    TPluginUIConfig list[1] = {panel};
    // Cuts the two default settings down to one. The size of 1 checked at the end then shows that
    // the second Add did not put the defaults back.
    ASSERT_TRUE(m_pModel->SetChannelConfigList(5, list, 1));

    // Add expects true here by default: a duplicate is reported on standard output but is not a
    // failed call.
    EXPECT_EQ(Add(0, 5, "OTHER_TYPE"), "[MDS Channel] CID: [5] already exists\n");

    EXPECT_EQ(Count(0), 1u);
    EXPECT_EQ(PluginIDOf(5), kLenelChannel);
    unsigned int uiSize = 0;
    EXPECT_TRUE(m_pModel->GetChannelConfigListSize(5, &uiSize));
    EXPECT_EQ(uiSize, 1u);
}

// IDs have to be unique within one parent's list only, so channel 5 can hold a child 5. Looking up
// 5 still finds the top-level one first, which is why Count(5) is 1.
TEST_F(ChannelRegistry, SameIDInDifferentListsIsAllowed)
{
    Add(0, 5, kLenelChannel);
    EXPECT_EQ(Add(5, 5, kLenelChannel), "[MDS Channel]:[5] CID: [5] Size:[1]\n");
    EXPECT_EQ(Count(0), 1u);
    EXPECT_EQ(Count(5), 1u);
}

// Once the device ID is 100, parent 0 names neither the top level nor a channel. GetChannelCount
// then fails and overwrites the 77 with 0, and AddChannel fails without printing a trace line.
TEST_F(ChannelRegistry, DeviceIDNamesTopLevelAfterSetDeviceID)
{
    ASSERT_TRUE(m_pModel->SetDeviceID(100));
    Add(100, 1, kLenelChannel);

    EXPECT_EQ(Count(100), 1u);
    unsigned int uiCount = 77;
    EXPECT_FALSE(m_pModel->GetChannelCount(0, &uiCount));
    EXPECT_EQ(uiCount, 0u);
    EXPECT_EQ(Add(0, 2, kLenelChannel, false), "");
}

TEST_F(ChannelRegistry, ParentIDOfAChannelNamesItsChildList)
{
    ASSERT_TRUE(m_pModel->SetDeviceID(100));
    Add(100, 0, kLenelChannel);
    // Parent ID 0 now names channel 0, not the top level.
    EXPECT_EQ(Add(0, 7, kLenelChannel), "[MDS Channel]:[0] CID: [7] Size:[1]\n");
    EXPECT_EQ(ChildIDs(0), std::vector<unsigned long long>{7});
    EXPECT_EQ(ChildIDs(100), std::vector<unsigned long long>{0});
}

TEST_F(ChannelRegistry, ChildrenAreReachedAndDeletedThroughTheirParent)
{
    Add(0, 5, kLenelChannel);
    Add(5, 7, kLenelChannel);
    Add(7, 8, "GRANDCHILD");

    EXPECT_EQ(Count(0), 1u);
    EXPECT_EQ(ChildIDs(5), std::vector<unsigned long long>{7});
    EXPECT_EQ(ChildIDs(7), std::vector<unsigned long long>{8});
    EXPECT_EQ(PluginIDOf(8), "GRANDCHILD");
    // Channel 8 sits two levels below the top and is reached by its ID alone, with no parent
    // given.
    EXPECT_TRUE(m_pModel->SetChannelEnable(8, false));
    bool bEnable = true;
    EXPECT_TRUE(m_pModel->IsChannelEnable(8, &bEnable));
    EXPECT_FALSE(bEnable);

    // Deleting 7 from the list of 5 takes 8 along, as 8 hangs below 7.
    EXPECT_TRUE(m_pModel->DeleteChannel(5, 7));
    EXPECT_EQ(Count(5), 0u);
    EXPECT_FALSE(Exists(7));
    EXPECT_FALSE(Exists(8));
    EXPECT_TRUE(Exists(5));
}

TEST_F(ChannelRegistry, DeletingChannelRemovesItsSubtree)
{
    Add(0, 5, kLenelChannel);
    Add(0, 6, kLenelChannel);
    Add(5, 50, kLenelChannel);
    Add(50, 500, kLenelChannel);

    EXPECT_TRUE(m_pModel->DeleteChannel(0, 5));

    EXPECT_EQ(ChildIDs(0), std::vector<unsigned long long>{6});
    EXPECT_FALSE(Exists(50));
    EXPECT_FALSE(Exists(500));
    unsigned int uiCount = 77;
    // With channel 5 gone, its ID no longer names a list, so the count fails and is set to 0.
    EXPECT_FALSE(m_pModel->GetChannelCount(5, &uiCount));
    EXPECT_EQ(uiCount, 0u);
}

// DeleteChannel wants the direct parent. A channel elsewhere in the tree, an unknown channel and
// an unknown parent all make it answer false and change nothing.
TEST_F(ChannelRegistry, DeleteLooksAtTheParentListOnly)
{
    Add(0, 5, kLenelChannel);
    Add(5, 7, kLenelChannel);

    EXPECT_FALSE(m_pModel->DeleteChannel(0, 7));   // 7 is a child, not in the top list
    EXPECT_FALSE(m_pModel->DeleteChannel(0, 9));   // nowhere
    EXPECT_FALSE(m_pModel->DeleteChannel(42, 5));  // no such parent
    EXPECT_TRUE(Exists(7));
    EXPECT_EQ(Count(0), 1u);
}

TEST_F(ChannelRegistry, PositionsCloseUpAfterDelete)
{
    for (unsigned long long ullID : {1ULL, 2ULL, 3ULL}) {
        Add(0, ullID, kLenelChannel);
    }
    // Removing the first of 1, 2, 3 moves channel 2 to position 0 and channel 3 to position 1.
    ASSERT_TRUE(m_pModel->DeleteChannel(0, 1));

    unsigned int uiIdx = 99;
    EXPECT_TRUE(m_pModel->GetChannelIndex(0, 2, &uiIdx));
    EXPECT_EQ(uiIdx, 0u);
    EXPECT_TRUE(m_pModel->GetChannelIndex(0, 3, &uiIdx));
    EXPECT_EQ(uiIdx, 1u);

    // Unlike GetChannelCount, which writes 0 when it fails, GetChannelIndex leaves its output
    // alone, so 99 must survive both calls.
    uiIdx = 99;
    EXPECT_FALSE(m_pModel->GetChannelIndex(0, 1, &uiIdx));
    EXPECT_FALSE(m_pModel->GetChannelIndex(42, 2, &uiIdx));
    EXPECT_EQ(uiIdx, 99u);
}

// With two channels the valid positions are 0 and 1, so 2 is the first one refused. 0xFFFFFFFF
// tests the far end of the unsigned range, and parent 42 does not exist.
TEST_F(ChannelRegistry, PositionAtOrBeyondSizeTouchesNothing)
{
    Add(0, 1, kLenelChannel);
    Add(0, 2, kLenelChannel);

    unsigned long long ullID = 12345;
    EXPECT_FALSE(m_pModel->GetChannelID(0, 2, &ullID));
    EXPECT_FALSE(m_pModel->GetChannelID(0, 0xFFFFFFFFu, &ullID));
    EXPECT_FALSE(m_pModel->GetChannelID(42, 0, &ullID));
    EXPECT_EQ(ullID, 12345u);
    EXPECT_FALSE(m_pModel->SetChannelID(0, 2, 9));
    EXPECT_FALSE(m_pModel->SetChannelID(42, 0, 9));
    EXPECT_EQ(ChildIDs(0), (std::vector<unsigned long long>{1, 2}));
}

TEST_F(ChannelRegistry, RenumberingToSiblingIDMakesSearchesFindTheFirst)
{
    Add(0, 1, kLenelChannel);
    Add(0, 2, kLenelChannel);
    // Marks the original channel 2 as disabled. After the renumbering both channels have ID 2, and
    // the flag tells which of them a search returns.
    ASSERT_TRUE(m_pModel->SetChannelEnable(2, false));

    EXPECT_TRUE(m_pModel->SetChannelID(0, 0, 2));
    EXPECT_EQ(ChildIDs(0), (std::vector<unsigned long long>{2, 2}));
    bool bEnable = false;
    EXPECT_TRUE(m_pModel->IsChannelEnable(2, &bEnable));
    EXPECT_TRUE(bEnable);  // the first one, which was channel 1

    // Changes act on the stored first match: renumbering it again uncovers the untouched second.
    const TPluginID renamed = MakePluginID("RENAMED");
    ASSERT_TRUE(m_pModel->SetChannelPluginID(2, &renamed));
    // Position 0 becomes 9, which leaves one channel with ID 2: the one still disabled and still
    // carrying its first plug-in ID.
    ASSERT_TRUE(m_pModel->SetChannelID(0, 0, 9));
    EXPECT_EQ(PluginIDOf(9), "RENAMED");
    EXPECT_EQ(PluginIDOf(2), kLenelChannel);
    EXPECT_TRUE(m_pModel->IsChannelEnable(2, &bEnable));
    EXPECT_FALSE(bEnable);
}

// Searches by ID go down into a channel's children before moving on to its next sibling. The new
// channel 20 appears in the trace line as hexadecimal 14.
TEST_F(ChannelRegistry, TreeSearchIsDepthFirstPreOrder)
{
    // Channel 2 exists twice: as a grandchild under the first top-level channel and as the
    // second top-level channel. Pre-order reaches the grandchild first.
    Add(0, 1, "TOP");
    Add(0, 2, "TOP");
    Add(1, 3, "CHILD");
    Add(3, 2, "GRANDCHILD");

    // The walk visits 1, its child 3, then the 2 below 3, and stops before it gets to the
    // top-level 2.
    EXPECT_EQ(PluginIDOf(2), "GRANDCHILD");
    // Parent resolution uses the same search.
    EXPECT_EQ(Add(2, 20, "LEAF"), "[MDS Channel]:[2] CID: [14] Size:[1]\n");
    EXPECT_EQ(ChildIDs(3), std::vector<unsigned long long>{2});
    EXPECT_EQ(Count(2), 1u);
    // Removes the grandchild together with channel 20 below it, so ID 2 now leads to the top-level
    // channel, which has no children.
    EXPECT_TRUE(m_pModel->DeleteChannel(3, 2));
    EXPECT_EQ(Count(2), 0u);  // now the top-level channel 2
    EXPECT_EQ(PluginIDOf(2), "TOP");
}

// Getters and setters alike answer false for an ID that is nowhere in the tree; the getters must
// also leave the sentinel and the flag as they were.
TEST_F(ChannelRegistry, UnknownChannelFailsAndLeavesOutputsUntouched)
{
    Add(0, 1, kLenelChannel);
    TPluginID id;
    FillSentinel(id);
    EXPECT_FALSE(m_pModel->GetChannelPluginID(2, &id));
    EXPECT_TRUE(IsUntouched(id));
    bool bEnable = true;
    EXPECT_FALSE(m_pModel->IsChannelEnable(2, &bEnable));
    EXPECT_TRUE(bEnable);
    EXPECT_FALSE(m_pModel->SetChannelEnable(2, false));
    const TPluginID other = MakePluginID("X");
    EXPECT_FALSE(m_pModel->SetChannelPluginID(2, &other));
}

// An empty identifier is reported on standard error, yet both calls answer true. Setting it keeps
// the old identifier, while adding still creates the channel, with an empty one.
TEST_F(ChannelRegistry, EmptyPluginIDIsRefusedButDoesNotFail)
{
    Add(0, 1, kLenelChannel);
    const TPluginID empty = MakePluginID("");

    testing::internal::CaptureStderr();
    EXPECT_TRUE(m_pModel->SetChannelPluginID(1, &empty));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("## ASSERT fail: file="), std::string::npos);
    EXPECT_EQ(PluginIDOf(1), kLenelChannel);

    // Captures standard error around Add, which captures standard output itself; the two streams
    // have separate captures and do not clash.
    testing::internal::CaptureStderr();
    EXPECT_EQ(Add(0, 2, ""), "[MDS Channel]:[0] CID: [2] Size:[2]\n");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("## ASSERT fail: file="), std::string::npos);
    EXPECT_EQ(PluginIDOf(2), "");
}

TEST_F(ChannelRegistry, PluginIDWithoutTerminatorComesBackCutTo64)
{
    TPluginID id;
    std::memset(id.sPluginID, 'x', sizeof(id.sPluginID));  // 65 bytes, no zero
    testing::internal::CaptureStdout();
    // Calls the model directly because Add builds the identifier from a string, while this test
    // needs the raw array with all 65 bytes filled. The last byte is kept for the terminator,
    // which leaves 64 characters.
    ASSERT_TRUE(m_pModel->AddChannel(0, 1, &id));
    testing::internal::GetCapturedStdout();

    EXPECT_EQ(PluginIDOf(1), std::string(64, 'x'));
}

// One question to CanAddNewChannel: the plug-in ID, the node number the host passes, and the
// expected answer.
struct CanAddCase {
    const char* szPluginID;
    unsigned int uiNodeNum;
    bool bAllowed;
};

class CanAddNewChannel : public ChannelRegistry, public testing::WithParamInterface<CanAddCase> {};

// Asks the same question with no channel present and again with 20, which is above the limit of
// 16. The answer must stay the same, as it depends on the arguments and not on the channels
// stored.
TEST_P(CanAddNewChannel, FollowsTheRelationLimitWhateverIsPresent)
{
    const CanAddCase& c = GetParam();
    const TPluginID id = MakePluginID(c.szPluginID);
    EXPECT_EQ(m_pModel->CanAddNewChannel(c.uiNodeNum, &id), c.bAllowed);
    for (unsigned long long ullID = 1; ullID <= 20; ++ullID) {
        Add(0, ullID, kLenelChannel);
    }
    EXPECT_EQ(m_pModel->CanAddNewChannel(c.uiNodeNum, &id), c.bAllowed);
}

// ID_AC_LENEL_CH is allowed up to node number 16 and refused from 17 on. The other identifiers
// tried with 1 are refused, the lower-case spelling among them, so the comparison is
// case-sensitive. 0xFFFFFFFF would slip through if the number were compared as a signed -1.
INSTANTIATE_TEST_SUITE_P(Lenel, CanAddNewChannel,
                         testing::Values(CanAddCase{"ID_AC_LENEL_CH", 0, true}, CanAddCase{"ID_AC_LENEL_CH", 1, true},
                                         CanAddCase{"ID_AC_LENEL_CH", 16, true},
                                         CanAddCase{"ID_AC_LENEL_CH", 17, false},
                                         CanAddCase{"ID_AC_LENEL_CH", 0xFFFFFFFFu, false},
                                         CanAddCase{"ID_AC_LENEL", 0, true}, CanAddCase{"ID_AC_LENEL", 1, false},
                                         CanAddCase{"id_ac_lenel_ch", 1, false}, CanAddCase{"", 0, true}));

}  // namespace
