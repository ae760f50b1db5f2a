// Pages and profiles built while memory runs out: the model frees what it allocated and answers
// false with a null pointer and a count of 0. The asan preset shows anything left behind.
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "MetadataModelBase/MetadataProperty.h"
#include "MetadataModelBase/PropertySelection.h"
#include "tests/registry/RegistryTestSupport.h"

namespace {

// While armed, the allocation with this number (counting from 1) fails; 0 disarms.
std::atomic<long> g_lFailAt(0);
// Counts allocations made while armed; ForEachFailingAllocation sets it back to 0 before each run.
std::atomic<long> g_lCount(0);

void* Allocate(std::size_t uiSize)
{
    // The first condition keeps the counter still while disarmed. Armed with 3, two allocations
    // pass, the third throws, and later ones pass again because the count has moved beyond 3.
    if (g_lFailAt.load() != 0 && ++g_lCount == g_lFailAt.load()) {
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like exhausted memory, while operator new must
    // return a non-null pointer even for size 0.
    void* p = std::malloc(uiSize == 0 ? 1 : uiSize);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace

void* operator new(std::size_t uiSize) { return Allocate(uiSize); }
void* operator new[](std::size_t uiSize) { return Allocate(uiSize); }
// The plug-in may bind to these too, so every plain form is replaced, not only the throwing ones.
void* operator new(std::size_t uiSize, const std::nothrow_t&) noexcept { return std::malloc(uiSize == 0 ? 1 : uiSize); }
// The nothrow forms go straight to malloc: they are neither counted nor made to fail by g_lFailAt.
void* operator new[](std::size_t uiSize, const std::nothrow_t&) noexcept { return std::malloc(uiSize == 0 ? 1 : uiSize); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
// Every delete form ends in free, to match the malloc behind every replaced new form.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Fills a model with two source properties, two channel types and two filter profiles, which is
// where the expected sizes of 2 in the tests come from. SetUp runs disarmed, so its own
// allocations are not made to fail.
class FailingAllocation : public testing::Test {
protected:
    void SetUp() override
    {
        CPropertyComboBox* pComboBox = new CPropertyComboBox;
        pComboBox->SetPropertyID("COMBO");
        pComboBox->SetItems({{"a", "Alpha"}, {"b", "Beta"}});
        m_model.AddSourceProperty(pComboBox);
        m_model.AddSourceProperty(new CPropertyCheckBox);
        m_model.AddChannelProperty("TYPE_A", new CPropertyLineEdit);
        CPropertyRadio* pRadio = new CPropertyRadio;
        pRadio->SetItems({{"x", "X"}});
        m_model.AddChannelProperty("TYPE_B", pRadio);

        T_CHANNEL_PROFILE profile;
        profile.strChPluginID = "TYPE_A";
        profile.eLangType = eLang_UTF8;
        profile.uiTransactionTimeout = 0;
        profile.vFilterItem.push_back({eFTypeStart, eETypeLiteral, "{", ""});
        profile.vTagItem.push_back({"Name", "<", ">", eTagFormatText});
        m_model.AddFilterProfile(profile);
        m_model.AddFilterProfile(profile);
    }

    // Runs the operation with the n-th allocation failing, for n = 1, 2, ... until it no longer
    // meets a failure; every failing run must answer false, hand out nothing and report 0.
    template <class TCreate>
    void ForEachFailingAllocation(TCreate create)
    {
        // If create makes 5 allocations, runs 1 to 5 each lose one and must answer false; run 6
        // counts only 5, so bFailed is false and the run must succeed.
        for (long lFailAt = 1;; ++lFailAt) {
            g_lCount = 0;
            g_lFailAt = lFailAt;
            const bool bResult = create();
            const bool bFailed = g_lCount.load() >= lFailAt;
            // Disarms before the checks below, whose messages can allocate through the same
            // operators.
            g_lFailAt = 0;
            if (!bFailed) {
                EXPECT_TRUE(bResult);
                // Success in the first run would mean that no allocation was counted, and the test
                // would have shown nothing.
                EXPECT_GT(lFailAt, 1);
                return;
            }
            EXPECT_FALSE(bResult) << "allocation " << lFailAt;
            // Bounds the loop in case the operation meets a failure at every number; FAIL also
            // returns from this function.
            if (lFailAt > 1000) {
                FAIL() << "no end to allocations";
            }
        }
    }

    CBareModel m_model;
};

TEST_F(FailingAllocation, SourcePageFreesWhatItBuilt)
{
    ForEachFailingAllocation([this] {
        // A non-null pointer and a size of 77 serve as start values, so the checks can tell a
        // written null and 0 from outputs left alone. The pointer is only a marker and must not be
        // dereferenced.
        TPropertyUIInfo* pItems = reinterpret_cast<TPropertyUIInfo*>(this);
        unsigned int uiSize = 77;
        const bool bResult = m_model.CreateSourcePropertyList(&pItems, &uiSize);
        if (!bResult) {
            EXPECT_EQ(pItems, nullptr);
            EXPECT_EQ(uiSize, 0u);
            return false;
        }
        // Disarms before the check and the release. Otherwise an allocation made there could reach
        // the armed number and throw, although the creation had already succeeded.
        g_lFailAt = 0;
        EXPECT_EQ(uiSize, 2u);
        m_model.ReleaseSourcePropertyList(&pItems, uiSize);
        return true;
    });
}

TEST_F(FailingAllocation, ChannelPageFreesWhatItBuilt)
{
    ForEachFailingAllocation([this] {
        // A marker again: a failing call has to replace it with null.
        TChannelProperty* pPages = reinterpret_cast<TChannelProperty*>(this);
        unsigned int uiSize = 77;
        const bool bResult = m_model.CreateChannelPropertyList(&pPages, &uiSize);
        if (!bResult) {
            EXPECT_EQ(pPages, nullptr);
            EXPECT_EQ(uiSize, 0u);
            return false;
        }
        g_lFailAt = 0;
        // One page for each of the two channel types, TYPE_A and TYPE_B.
        EXPECT_EQ(uiSize, 2u);
        m_model.ReleaseChannelPropertyList(&pPages, uiSize);
        return true;
    });
}

TEST_F(FailingAllocation, FilterProfileFreesWhatItBuilt)
{
    ForEachFailingAllocation([this] {
        TPluginFilterProfile* pProfiles = reinterpret_cast<TPluginFilterProfile*>(this);
        unsigned int uiSize = 77;
        const bool bResult = m_model.CreateFilterProfile(&pProfiles, &uiSize);
        if (!bResult) {
            EXPECT_EQ(pProfiles, nullptr);
            EXPECT_EQ(uiSize, 0u);
            return false;
        }
        // The release must run disarmed here too, so that a failure can only fall into
        // CreateFilterProfile.
        g_lFailAt = 0;
        EXPECT_EQ(uiSize, 2u);
        m_model.ReleaseFilterProfile(&pProfiles, uiSize);
        return true;
    });
}

}  // namespace
