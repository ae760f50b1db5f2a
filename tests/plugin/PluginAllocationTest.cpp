// CreatePluginModel under allocation failure: every allocation the construction makes is made
// to fail in turn, and each time the factory answers null instead of throwing through C linkage.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <new>

#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "tests/support/FreePort.h"
#include "tests/support/PluginLibrary.h"
#include "tests/support/StderrFile.h"

namespace {

std::atomic<long> g_lAllocations(0);
std::atomic<long> g_lFailAt(-1);  // the failing allocation's number, or -1

bool ShouldFail()
{
    const long lFailAt = g_lFailAt.load();
    return lFailAt >= 0 && ++g_lAllocations == lFailAt;
}

void* Allocate(std::size_t uiSize)
{
    return std::malloc(uiSize == 0 ? 1 : uiSize);
}

}  // namespace

// The whole family is replaced, so that every form of delete frees what malloc gave (the
// compiler cannot see that the matching new is this file's).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t uiSize)
{
    void* p = ShouldFail() ? nullptr : Allocate(uiSize);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

void* operator new[](std::size_t uiSize)
{
    return operator new(uiSize);
}

void* operator new(std::size_t uiSize, const std::nothrow_t&) noexcept
{
    return ShouldFail() ? nullptr : Allocate(uiSize);
}

void* operator new[](std::size_t uiSize, const std::nothrow_t&) noexcept
{
    return ShouldFail() ? nullptr : Allocate(uiSize);
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

#pragma GCC diagnostic pop

namespace {

// The factory and the release report each allocation failure they catch, one assertion line a
// time: the test causes them, so they stay out of the log unless the test fails.
class CCaughtFailureReports {
public:
    ~CCaughtFailureReports()
    {
        if (testing::Test::HasFailure()) {
            std::cout << m_err.Read();
        }
    }

private:
    CStderrFile m_err;
};

TEST(PluginAllocation, CreateAnswersNullWhenAnyAllocationFails)
{
    const CCaughtFailureReports reports;
    const CPluginLibrary& library = CPluginLibrary::Instance();
    ASSERT_NE(library.Create(), nullptr) << library.LoadError();
    long lFailAt = 1;
    for (;; ++lFailAt) {
        g_lAllocations = 0;
        g_lFailAt = lFailAt;
        IPluginModel2* pModel = nullptr;
        EXPECT_NO_THROW(pModel = library.Create()());
        g_lFailAt = -1;
        if (pModel != nullptr) {
            // Every allocation of the construction succeeded this time.
            EXPECT_LT(g_lAllocations.load(), lFailAt);
            EXPECT_TRUE(library.Release()(pModel));
            break;
        }
    }
    EXPECT_GT(lFailAt, 2) << "the construction allocates";
}

// The release runs from a destructor: an allocation failing on its way must not end the host,
// and the model must still be shut down and freed.
TEST(PluginAllocation, ReleasingAConnectedModelSurvivesAnyAllocationFailure)
{
    const CCaughtFailureReports reports;
    const CPluginLibrary& library = CPluginLibrary::Instance();
    ASSERT_NE(library.Create(), nullptr) << library.LoadError();
    for (long lFailAt = 1;; ++lFailAt) {
        IPluginModel2* pModel = library.Create()();
        ASSERT_NE(pModel, nullptr);
        TPluginUIConfig port;
        std::memset(&port, 0, sizeof(port));
        std::strcpy(port.sPluginID, Lenel::SettingID(Lenel::eListeningPort));
        std::snprintf(port.sValue, sizeof(port.sValue), "%d", FindFreePort());
        ASSERT_TRUE(pModel->SetSourceConfigList(&port, 1));
        ASSERT_TRUE(pModel->Initialize());
        ASSERT_TRUE(pModel->Connect(true));
        g_lAllocations = 0;
        g_lFailAt = lFailAt;
        bool bReleased = false;
        EXPECT_NO_THROW(bReleased = library.Release()(pModel));
        g_lFailAt = -1;
        EXPECT_TRUE(bReleased) << "allocation " << lFailAt << " failing";
        if (g_lAllocations.load() < lFailAt) {
            break;  // no allocation failed this time: every one on the way has been tried
        }
    }
}

}  // namespace
