// Filter profiles: the Lenel profile as a host receives it, and the copy of rules and tags.
#include <string>

#include <gtest/gtest.h>

#include "tests/registry/RegistryTestSupport.h"

namespace {

TEST(LenelFilterProfile, IsOneUtf8ProfileWithoutRules)
{
    // The checks that follow index the array and read its fields, so a missing model, a failed
    // call or a wrong count stops the test through ASSERT before anything is dereferenced.
    PluginModelPtr pModel = CreateLenelModel();
    ASSERT_NE(pModel, nullptr);
    TPluginFilterProfile* pProfiles = nullptr;
    unsigned int uiSize = 0;
    ASSERT_TRUE(pModel->CreateFilterProfile(&pProfiles, &uiSize));
    ASSERT_EQ(uiSize, 1u);
    ASSERT_NE(pProfiles, nullptr);
    EXPECT_STREQ(pProfiles[0].sPluginID, "ID_AC_LENEL_CH");
    EXPECT_TRUE(IsZeroFilledBehindText(pProfiles[0].sPluginID));
    EXPECT_EQ(pProfiles[0].eLangType, eLang_UTF8);
    EXPECT_EQ(pProfiles[0].uiTransactionTimeout, 0u);
    EXPECT_EQ(pProfiles[0].uiFilterItemSize, 0u);
    EXPECT_EQ(pProfiles[0].pPluginFilterItem, nullptr);
    EXPECT_EQ(pProfiles[0].uiTagItemSize, 0u);
    EXPECT_EQ(pProfiles[0].pPluginTagItem, nullptr);

    EXPECT_TRUE(pModel->ReleaseFilterProfile(&pProfiles, uiSize));
    EXPECT_EQ(pProfiles, nullptr);
    // The first release has already set the pointer to null, so this call covers releasing a null
    // list of size 0, which must also answer true.
    EXPECT_TRUE(pModel->ReleaseFilterProfile(&pProfiles, 0));
    EXPECT_EQ(pProfiles, nullptr);
}

TEST(LenelFilterProfile, EachCreateIsAnIndependentCopy)
{
    PluginModelPtr pModel = CreateLenelModel();
    ASSERT_NE(pModel, nullptr);
    TPluginFilterProfile* pFirst = nullptr;
    TPluginFilterProfile* pSecond = nullptr;
    unsigned int uiFirst = 0;
    unsigned int uiSecond = 0;
    ASSERT_TRUE(pModel->CreateFilterProfile(&pFirst, &uiFirst));
    ASSERT_TRUE(pModel->CreateFilterProfile(&pSecond, &uiSecond));
    EXPECT_NE(pFirst, pSecond);
    ASSERT_EQ(uiFirst, uiSecond);
    // A bytewise comparison also covers padding and pointer fields. It can hold for two separate
    // copies because this profile has null rule and tag pointers; profiles with their own rule
    // arrays would differ in those addresses.
    EXPECT_EQ(std::memcmp(pFirst, pSecond, sizeof(*pFirst) * uiFirst), 0);
    EXPECT_TRUE(pModel->ReleaseFilterProfile(&pFirst, uiFirst));
    EXPECT_TRUE(pModel->ReleaseFilterProfile(&pSecond, uiSecond));
}

TEST(FilterProfile, NoProfilesAnswersFalseWithNothingToRelease)
{
    CBareModel model;
    TPluginFilterProfile dummy;
    // The out parameters start as a real address and 77, so the checks below prove that the
    // failing call wrote null and 0 rather than leaving them alone.
    TPluginFilterProfile* pProfiles = &dummy;
    unsigned int uiSize = 77;
    EXPECT_FALSE(model.CreateFilterProfile(&pProfiles, &uiSize));
    EXPECT_EQ(pProfiles, nullptr);
    EXPECT_EQ(uiSize, 0u);
    EXPECT_TRUE(model.ReleaseFilterProfile(&pProfiles, 0));
}

// Builds texts on both sides of the 64-character limit: the 65 'p' and 65 't' must each lose one
// character, while the 64 's' must fit whole. Two rules of different kinds make a swapped order
// visible.
T_CHANNEL_PROFILE ProfileWithRules()
{
    T_CHANNEL_PROFILE profile;
    profile.strChPluginID = std::string(65, 'p');
    profile.eLangType = eLang_SHIFT_JIS;
    profile.uiTransactionTimeout = 1500;
    profile.vFilterItem.push_back({eFTypeReplace, eETypeRE, std::string(64, 's'), std::string(65, 't')});
    // The empty target checks that a text without characters still leaves its whole array zeroed.
    profile.vFilterItem.push_back({eFTypeOmit, eETypeWildCard, "*", ""});
    profile.vTagItem.push_back({"Card", "\"CardNumber\":\"", "\"", eTagFormatNum});
    return profile;
}

TEST(FilterProfile, RulesAndTagsAreCopiedInOrderByTheCopyRule)
{
    CBareModel model;
    model.AddFilterProfile(ProfileWithRules());
    T_CHANNEL_PROFILE bare;
    bare.strChPluginID = "BARE";
    bare.eLangType = eLang_ASCII;
    bare.uiTransactionTimeout = 0;
    model.AddFilterProfile(bare);

    TPluginFilterProfile* pProfiles = nullptr;
    unsigned int uiSize = 0;
    ASSERT_TRUE(model.CreateFilterProfile(&pProfiles, &uiSize));
    ASSERT_EQ(uiSize, 2u);

    // This reference points into the array handed out by the model, so it must not be used after
    // the release at the end of the test.
    const TPluginFilterProfile& first = pProfiles[0];
    EXPECT_EQ(ReadText(first.sPluginID), std::string(64, 'p'));
    // Index 64 holds the terminator behind the 64 kept characters, so a cut text still ends in
    // zero.
    EXPECT_EQ(first.sPluginID[64], 0);
    EXPECT_EQ(first.eLangType, eLang_SHIFT_JIS);
    EXPECT_EQ(first.uiTransactionTimeout, 1500u);
    ASSERT_EQ(first.uiFilterItemSize, 2u);
    EXPECT_EQ(first.pPluginFilterItem[0].eFilterType, eFTypeReplace);
    EXPECT_EQ(first.pPluginFilterItem[0].eExpressionType, eETypeRE);
    EXPECT_EQ(ReadText(first.pPluginFilterItem[0].sSource), std::string(64, 's'));
    EXPECT_EQ(ReadText(first.pPluginFilterItem[0].sTarget), std::string(64, 't'));
    EXPECT_EQ(first.pPluginFilterItem[1].eFilterType, eFTypeOmit);
    EXPECT_STREQ(first.pPluginFilterItem[1].sSource, "*");
    EXPECT_TRUE(IsZeroFilledBehindText(first.pPluginFilterItem[1].sSource));
    EXPECT_TRUE(IsZeroFilledBehindText(first.pPluginFilterItem[1].sTarget));
    ASSERT_EQ(first.uiTagItemSize, 1u);
    EXPECT_STREQ(first.pPluginTagItem[0].sName, "Card");
    EXPECT_STREQ(first.pPluginTagItem[0].sPreTag, "\"CardNumber\":\"");
    EXPECT_STREQ(first.pPluginTagItem[0].sPostTag, "\"");
    EXPECT_TRUE(IsZeroFilledBehindText(first.pPluginTagItem[0].sPostTag));
    EXPECT_EQ(first.pPluginTagItem[0].eTagFormat, eTagFormatNum);

    EXPECT_STREQ(pProfiles[1].sPluginID, "BARE");
    // A profile without rules or tags carries null pointers here, unlike an empty property page,
    // which has a non-null array.
    EXPECT_EQ(pProfiles[1].pPluginFilterItem, nullptr);
    EXPECT_EQ(pProfiles[1].pPluginTagItem, nullptr);

    EXPECT_TRUE(model.ReleaseFilterProfile(&pProfiles, uiSize));
    EXPECT_EQ(pProfiles, nullptr);
}

}  // namespace
