/*
 * Runs one set of tests over two kinds of selection control, a combo box and a radio group,
 * through their common CPropertySelection interface. The table kKinds supplies a factory for each
 * kind and the points on which the kinds differ, and the fixture builds a new descriptor from it
 * before each test. The tests fill the item list, select by identifier or by setting, and read the
 * outcome back through GetPropertySetting.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MetadataModelBase/PropertySelection.h"

namespace {

// The property identifier differs from the fixture's UID_SELECT, yet settings built here are
// accepted, so it is the value alone that decides.
T_METADATA_CONFIG Value(const std::string& strValue)
{
    return T_METADATA_CONFIG{"ANY_OTHER_ID", strValue};
}

// "a" becomes the item {"a", "text of a"}, so a text never equals its identifier and can be
// offered as a value that must be refused.
std::vector<T_SELECT_ITEM> Items(std::initializer_list<const char*> ids)
{
    std::vector<T_SELECT_ITEM> vItems;
    for (const char* szID : ids) {
        vItems.push_back(T_SELECT_ITEM{szID, std::string("text of ") + szID});
    }
    return vItems;
}

std::vector<std::string> ItemIDs(CPropertySelection& selection)
{
    // Starting with an entry shows whether GetItems replaces the vector's content; if it appended,
    // "stale" would turn up in the result.
    std::vector<T_SELECT_ITEM> vItems = Items({"stale"});
    EXPECT_TRUE(selection.GetItems(vItems));
    std::vector<std::string> vIDs;
    for (const T_SELECT_ITEM& item : vItems) {
        vIDs.push_back(item.strItemID);
    }
    return vIDs;
}

// What tells a combo box from a radio group, for the shared tests below.
struct SelectionKind {
    const char* szName;
    CPropertySelection* (*fnCreate)();
    E_PLUGIN_PROPERTY_TYPE eType;
    // The value that GetPropertySetting writes when it returns false for want of a selection.
    const char* szNoSelectionText;
    // Whether refusing an unknown identifier moves the selection to the first item or leaves it
    // where it was.
    bool bFallsBackToFirst;
};

// The casts give both lambdas the return type of fnCreate, without which they would not convert to
// that function pointer. The caller owns the new object.
const SelectionKind kKinds[] = {
    {"ComboBox", [] { return static_cast<CPropertySelection*>(new CPropertyComboBox); }, ePluginProperty_ComboBox,
     "0", true},
    {"Radio", [] { return static_cast<CPropertySelection*>(new CPropertyRadio); }, ePluginProperty_Radio, "",
     false},
};

class Selection : public ::testing::TestWithParam<SelectionKind> {
protected:
    void SetUp() override
    {
        m_pSelection.reset(GetParam().fnCreate());
        m_pSelection->SetPropertyID("UID_SELECT");
    }

    void ExpectNoSelection()
    {
        // Both fields start out stale, so the checks below prove that a failed call still
        // overwrites them.
        T_METADATA_CONFIG setting = {"stale", "stale"};
        EXPECT_FALSE(m_pSelection->GetPropertySetting(setting));
        EXPECT_EQ(setting.strPropertyID, "UID_SELECT");
        EXPECT_EQ(setting.strValue, GetParam().szNoSelectionText);
        EXPECT_EQ(m_pSelection->GetCurrentSelectedID(), "");
    }

    std::string Produced()
    {
        T_METADATA_CONFIG setting;
        EXPECT_TRUE(m_pSelection->GetPropertySetting(setting));
        return setting.strValue;
    }

    std::unique_ptr<CPropertySelection> m_pSelection;
};

TEST_P(Selection, FreshDescriptorHasNoSelectionAndAcceptsNothing)
{
    EXPECT_EQ(m_pSelection->GetPropertyType(), GetParam().eType);
    ExpectNoSelection();
    EXPECT_FALSE(m_pSelection->IsPropertySettingValid(Value("")));
    // "0" is what an empty combo box reports, but it is not accepted as input.
    EXPECT_FALSE(m_pSelection->IsPropertySettingValid(Value("0")));
}

TEST_P(Selection, SetItemsSelectsFirstAndRefusesRepeatedIdentifiers)
{
    ASSERT_TRUE(m_pSelection->SetItems(Items({"a", "b"})));
    EXPECT_EQ(m_pSelection->GetCurrentSelectedID(), "a");
    ASSERT_TRUE(m_pSelection->SetPropertySetting(Value("b")));

    // The repeated "x" makes the whole list fail, and the items and the selected "b" stay as they
    // were.
    EXPECT_FALSE(m_pSelection->SetItems(Items({"x", "y", "x"})));
    EXPECT_EQ(ItemIDs(*m_pSelection), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Produced(), "b");

    // Equal texts with distinct identifiers are fine.
    EXPECT_TRUE(m_pSelection->SetItems({T_SELECT_ITEM{"p", "same"}, T_SELECT_ITEM{"q", "same"}}));
    EXPECT_EQ(Produced(), "p");

    ASSERT_TRUE(m_pSelection->SetItems(Items({"x", "y", "z"})));
    ASSERT_TRUE(m_pSelection->SetCurrentSelectedID("z"));
    // The selected "z" is missing from the new list, so the selection moves to the first item,
    // "x".
    ASSERT_TRUE(m_pSelection->SetItems(Items({"x", "y"})));
    EXPECT_EQ(Produced(), "x");
}

TEST_P(Selection, EmptyItemListKeepsCurrentIdentifierButReportsNoSelection)
{
    ASSERT_TRUE(m_pSelection->SetItems(Items({"a", "b"})));
    ASSERT_TRUE(m_pSelection->SetItems({}));
    ExpectNoSelection();
    EXPECT_TRUE(ItemIDs(*m_pSelection).empty());

    // The kept identifier counts again once an item of that name is back.
    ASSERT_TRUE(m_pSelection->SetItems(Items({"a"})));
    EXPECT_EQ(Produced(), "a");
}

TEST_P(Selection, AcceptsExactlyTheIdentifierOfAnItem)
{
    ASSERT_TRUE(m_pSelection->SetItems(Items({"a", "b"})));
    const struct {
        const char* szValue;
        bool bValid;
    } cases[] = {{"b", true}, {"a", true}, {"B", false}, {"b ", false}, {" b", false}, {"", false},
                 {"text of b", false}, {"0", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("value '") + c.szValue + "'");
        // Each round starts from "a", so a refused value must leave "a" and cannot pass on the
        // previous round's result.
        ASSERT_TRUE(m_pSelection->SetCurrentSelectedID("a"));
        EXPECT_EQ(m_pSelection->IsPropertySettingValid(Value(c.szValue)), c.bValid);
        EXPECT_EQ(m_pSelection->SetPropertySetting(Value(c.szValue)), c.bValid);
        EXPECT_EQ(Produced(), c.bValid ? c.szValue : "a");
    }
}

TEST_P(Selection, UnknownIdentifierIsRefusedWithKindSpecificFallback)
{
    ASSERT_TRUE(m_pSelection->SetItems(Items({"a", "b"})));
    ASSERT_TRUE(m_pSelection->SetCurrentSelectedID("b"));
    EXPECT_FALSE(m_pSelection->SetCurrentSelectedID("z"));
    // With "b" selected and "z" refused, the combo box ends on "a" and the radio group stays on
    // "b".
    EXPECT_EQ(m_pSelection->GetCurrentSelectedID(), GetParam().bFallsBackToFirst ? "a" : "b");

    m_pSelection->SetItems({});
    // With no items there is no first one to fall back to, so both kinds end alike.
    EXPECT_FALSE(m_pSelection->SetCurrentSelectedID("z"));
    ExpectNoSelection();
}

TEST_P(Selection, DuplicateCopiesItemsAndSelectionIndependently)
{
    m_pSelection->SetCaption("Mode");
    m_pSelection->SetEnabled(false);
    ASSERT_TRUE(m_pSelection->SetItems(Items({"a", "b", "c"})));
    ASSERT_TRUE(m_pSelection->SetCurrentSelectedID("c"));

    std::unique_ptr<CMetadataProperty> pCopy(m_pSelection->Duplicate());
    auto* pSel = dynamic_cast<CPropertySelection*>(pCopy.get());
    ASSERT_NE(pSel, nullptr);
    EXPECT_EQ(pSel->GetPropertyType(), GetParam().eType);
    EXPECT_EQ(pSel->GetPropertyID(), "UID_SELECT");
    EXPECT_EQ(pSel->GetCaption(), "Mode");
    EXPECT_FALSE(pSel->IsEnabled());
    EXPECT_EQ(pSel->GetCurrentSelectedID(), "c");
    EXPECT_EQ(ItemIDs(*pSel), (std::vector<std::string>{"a", "b", "c"}));

    // The copy is changed first and the original checked, then the other way round, so items or a
    // selection shared between them would show.
    EXPECT_TRUE(pSel->SetPropertySetting(Value("a")));
    EXPECT_TRUE(pSel->SetItems(Items({"q"})));
    EXPECT_EQ(Produced(), "c");
    EXPECT_EQ(ItemIDs(*m_pSelection), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(m_pSelection->SetPropertySetting(Value("b")));
    EXPECT_EQ(pSel->GetCurrentSelectedID(), "q");
}

// The kind's name becomes part of the test name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Kinds, Selection, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<SelectionKind>& info) { return info.param.szName; });

}  // namespace
