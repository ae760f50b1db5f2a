// The Lenel model's self-description, read through the host interface right after creation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/PluginLibrary.h"

namespace {

// A host record filled with a non-zero byte, so that untouched bytes show.
template <typename T>
T Poisoned()
{
    T record;
    std::memset(&record, 0x5A, sizeof(record));
    return record;
}

// N counts the literal's terminating zero, so "ID_AC_LENEL" gives N = 12 and the copy ends with
// its zero. The literal, zero included, must fit into sPluginID, since the copy length comes from
// the literal and not from the field.
template <std::size_t N>
TPluginID MakePluginID(const char (&sID)[N])
{
    TPluginID id;
    std::memset(&id, 0, sizeof(id));
    std::memcpy(id.sPluginID, sID, N);
    return id;
}

// The text and whether every byte after it, to the end of the array, is zero.
template <std::size_t N>
::testing::AssertionResult IsZeroFilledText(const char (&sField)[N], const std::string& strExpected)
{
    // strnlen stops at the end of the array, so a field without a terminating zero is compared as
    // N characters instead of being read past its end.
    if (std::string(sField, strnlen(sField, N)) != strExpected) {
        return ::testing::AssertionFailure() << "text is \"" << std::string(sField, strnlen(sField, N)) << "\"";
    }
    // The text is known to match here, so its size is also the index of the first byte after it.
    // For "LENEL" the loop checks bytes 5 to N - 1, and a leftover 0x5A from Poisoned fails it.
    for (std::size_t i = strExpected.size(); i < N; ++i) {
        if (sField[i] != '\0') {
            return ::testing::AssertionFailure() << "byte " << i << " after \"" << strExpected << "\" is not zero";
        }
    }
    return ::testing::AssertionSuccess();
}

// Gives each test a model of its own, built and released through the plug-in's entry points. A
// failed assertion in SetUp skips the test body but not TearDown, which is why TearDown checks the
// model for null before it asks for the release function.
class PluginCatalog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(CPluginLibrary::Instance().Create(), nullptr) << CPluginLibrary::Instance().LoadError();
        // The first pair of parentheses fetches the function pointer, the second calls it; the
        // assertion above must come first, because a failed load leaves that pointer null.
        m_pModel = CPluginLibrary::Instance().Create()();
        ASSERT_NE(m_pModel, nullptr);
    }

    void TearDown() override
    {
        if (m_pModel != nullptr) {
            CPluginLibrary::Instance().Release()(m_pModel);
        }
    }

    IPluginModel2* m_pModel = nullptr;
};

TEST_F(PluginCatalog, DeviceInfoHoldsTheLenelTextsZeroFilled)
{
    TPluginDeviceInfo info = Poisoned<TPluginDeviceInfo>();
    EXPECT_TRUE(m_pModel->GetPluginDeviceInfo(&info));
    EXPECT_TRUE(IsZeroFilledText(info.sPluginID, "ID_AC_LENEL"));
    EXPECT_TRUE(IsZeroFilledText(info.sPluginVersion, "2.0.0.2"));
    EXPECT_TRUE(IsZeroFilledText(info.sPluginName, "QAVE AC LENEL_OnGuard"));
    EXPECT_TRUE(IsZeroFilledText(info.sPluginInfo, "LENEL OnGuard"));
    EXPECT_TRUE(IsZeroFilledText(info.sPluginVendor, "LENEL"));
    EXPECT_TRUE(IsZeroFilledText(info.sPluginModel, "LENEL OnGuard"));
    EXPECT_TRUE(IsZeroFilledText(info.sPluginManufacture, "LENEL"));
    EXPECT_TRUE(IsZeroFilledText(info.sDeviceName, "LENEL OnGuard"));
    EXPECT_TRUE(IsZeroFilledText(info.sDeviceInfo, "LENEL OnGuard"));
}

TEST_F(PluginCatalog, CategoryIsAccessControl)
{
    // Starts from a value other than the expected one, so a call that returns true without writing
    // anything still fails the comparison.
    EPluginCategory eCategory = eMETADATA_CATEGORY_UNDEFINE;
    EXPECT_TRUE(m_pModel->GetCategoryType(&eCategory));
    EXPECT_EQ(eCategory, eMETADATA_CATEGORY_AC);
}

TEST_F(PluginCatalog, OneChannelPluginID)
{
    unsigned int uiSize = 0;
    EXPECT_TRUE(m_pModel->GetSupportChannelPluginIDSize(&uiSize));
    ASSERT_EQ(uiSize, 1u);
    // One record more than the reported size: the second one is a guard, and its first byte must
    // still be 0x5A after the call.
    TPluginID ids[2] = {Poisoned<TPluginID>(), Poisoned<TPluginID>()};
    // Asking for more than the list holds writes only what it holds.
    EXPECT_TRUE(m_pModel->GetSupportChannelPluginID(ids, 2));
    EXPECT_TRUE(IsZeroFilledText(ids[0].sPluginID, "ID_AC_LENEL_CH"));
    EXPECT_EQ(ids[1].sPluginID[0], 0x5A);
}

TEST_F(PluginCatalog, OneChannelTypeUnderTheDevice)
{
    unsigned int uiSize = 0;
    EXPECT_TRUE(m_pModel->GetChannelRelationSize(&uiSize));
    ASSERT_EQ(uiSize, 1u);
    TPluginParentChildMapItem item = Poisoned<TPluginParentChildMapItem>();
    EXPECT_TRUE(m_pModel->GetChannelRelation(&item, 1));
    EXPECT_TRUE(IsZeroFilledText(item.sPluginID, "ID_AC_LENEL_CH"));
    EXPECT_TRUE(IsZeroFilledText(item.sChannelName, "LENEL_OnGuard"));
    EXPECT_TRUE(IsZeroFilledText(item.sChannelInfo, "metadata source"));
    EXPECT_EQ(item.uiMaxNumber, 16u);
    EXPECT_EQ(item.uiMinNumber, 1u);
}

// Both a known type without children and an unknown type report size 0 with a true result. Only
// the list call tells them apart: it returns true for the channel type and false for an ID that is
// not a channel type, here the device's own.
TEST_F(PluginCatalog, ChannelTypeHasNoChildTypes)
{
    const TPluginID channel = MakePluginID("ID_AC_LENEL_CH");
    // The 99 makes sure that the zero checked below was written by the call and was not there
    // before.
    unsigned int uiSize = 99;
    EXPECT_TRUE(m_pModel->GetSupportChildPluginIDSize(&channel, &uiSize));
    EXPECT_EQ(uiSize, 0u);
    TPluginID child = Poisoned<TPluginID>();
    // With a count of 0 the call succeeds and must leave the buffer alone, so the poison byte
    // survives.
    EXPECT_TRUE(m_pModel->GetSupportChildPluginID(&channel, &child, 0));
    EXPECT_EQ(child.sPluginID[0], 0x5A);

    const TPluginID unknown = MakePluginID("ID_AC_LENEL");
    uiSize = 99;
    EXPECT_TRUE(m_pModel->GetSupportChildPluginIDSize(&unknown, &uiSize));
    EXPECT_EQ(uiSize, 0u);
    EXPECT_FALSE(m_pModel->GetSupportChildPluginID(&unknown, &child, 0));
}

// One row of the event table: bKnown is the result expected from both the size call and the list
// call, and vEvents holds the IDs in the order they must be returned.
struct T_SUPPORT_EVENT_CASE {
    const char* sPluginID;
    bool bKnown;
    std::vector<unsigned int> vEvents;
};

TEST_F(PluginCatalog, SupportedEventsPerPluginID)
{
    // The channel type is known but raises no events, so it succeeds with size 0, while an unknown
    // ID fails with size 0. The near misses show that the whole ID is compared, case included: one
    // extra character or lower case is enough to make it unknown.
    const T_SUPPORT_EVENT_CASE vCases[] = {
        {"ID_AC_LENEL", true, {3601u, 3600u}},
        {"ID_AC_LENEL_CH", true, {}},
        {"ID_AC_LENEL_CH2", false, {}},
        {"id_ac_lenel", false, {}},
        {"", false, {}},
    };
    for (const T_SUPPORT_EVENT_CASE& testCase : vCases) {
        TPluginID id;
        std::memset(&id, 0, sizeof(id));
        // Copies at most size - 1 characters, so the last byte keeps the zero from memset and the
        // ID is terminated whatever its length.
        std::strncpy(id.sPluginID, testCase.sPluginID, sizeof(id.sPluginID) - 1);
        unsigned int uiSize = 99;
        EXPECT_EQ(m_pModel->GetSupportEventSize(&id, &uiSize), testCase.bKnown) << testCase.sPluginID;
        // Must be fatal, because uiSize is used below as a count and as an index into events and
        // vEvents.
        ASSERT_EQ(uiSize, testCase.vEvents.size()) << testCase.sPluginID;

        // Room for the longest list, two IDs, plus one guard entry. With uiSize = 2 the guard is
        // events[2], and with uiSize = 0 it is events[0]; it must still hold 7 after the call.
        TSupportEventID events[3] = {{7}, {7}, {7}};
        EXPECT_EQ(m_pModel->GetSupportEvent(&id, events, uiSize), testCase.bKnown) << testCase.sPluginID;
        for (unsigned int i = 0; i < uiSize; ++i) {
            EXPECT_EQ(events[i].uiEventID, testCase.vEvents[i]) << testCase.sPluginID;
        }
        EXPECT_EQ(events[uiSize].uiEventID, 7u) << testCase.sPluginID;
    }
}

// A host text that fills its whole array without a zero byte is read to the array's end only.
TEST_F(PluginCatalog, PluginIDWithoutTerminatingZeroMatchesNothing)
{
    TPluginID id;
    std::memset(id.sPluginID, 'A', sizeof(id.sPluginID));
    unsigned int uiSize = 99;
    // The size is set to 0 even though the call fails, so a host that ignores the result does not
    // go on with a stale 99.
    EXPECT_FALSE(m_pModel->GetSupportEventSize(&id, &uiSize));
    EXPECT_EQ(uiSize, 0u);
    EXPECT_TRUE(m_pModel->GetSupportChildPluginIDSize(&id, &uiSize));
    EXPECT_EQ(uiSize, 0u);
}

// The other tests read the catalog from a model that was never initialized; this one shows that
// the channel relation is still there once Initialize has run.
TEST_F(PluginCatalog, NewModelInitializesAndKeepsItsCatalog)
{
    ASSERT_TRUE(m_pModel->Initialize());
    unsigned int uiSize = 0;
    EXPECT_TRUE(m_pModel->GetChannelRelationSize(&uiSize));
    EXPECT_EQ(uiSize, 1u);
    EXPECT_TRUE(m_pModel->Uninitialize());
}

}  // namespace
