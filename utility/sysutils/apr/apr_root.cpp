#include "utility/sysutils/apr/apr_root.h"

#include "utility/sysutils/apr/apr_pool.h"
#include "utility/sysutils/common/assertion.h"

#include <apr_general.h>

#include <atomic>
#include <cstdio>
#include <memory>

namespace SysUtils {

namespace {

const char* const kSource = "utility/sysutils/apr/apr_root";
const apr_size_t kRootCacheSize = 32;
const char* const kFiniLine = "APR Application Instance fini done ...\n";

// The root once built. Constant-initialised with a trivial destructor, so it can still be read
// after the static owner below has been destroyed.
std::atomic<AprRoot*> s_pRoot{nullptr};

}  // namespace

AprRoot* AprRoot::instance()
{
    AprRoot* pRoot = s_pRoot.load();
    if (pRoot != nullptr) {
        return pRoot;
    }
    // The once-only guard of a function-local static serialises concurrent first callers; its
    // destruction runs when the library is unloaded or the process exits.
    static std::unique_ptr<AprRoot, Release> s_instance(new AprRoot());
    return s_instance.get();
}

void AprRoot::Release::operator()(AprRoot* pRoot) const
{
    if (AprPool::liveCount() == 0) {
        delete pRoot;
        return;
    }
    // Live pools are children of the root pool and their threads may still run: clearing it or
    // terminating the runtime would free memory under them, so the root stays as it is.
    std::printf("%s", kFiniLine);
    std::fflush(stdout);
}

AprRoot::AprRoot() : m_rootPool(nullptr)
{
    std::printf("APR Application Instance initiating ...\n");
    apr_status_t rc = apr_initialize();
    SYSUTILS_ASSERT(rc == 0, kSource);
    rc = apr_pool_create_ex(&m_rootPool, nullptr, nullptr, nullptr);
    SYSUTILS_ASSERT(rc == 0, kSource);
    apr_allocator_t* allocator = apr_pool_allocator_get(m_rootPool);
    if (allocator != nullptr) {
        apr_allocator_max_free_set(allocator, kRootCacheSize);
    }
    std::printf("APR Application Instance init done ...\n");
    std::fflush(stdout);
    s_pRoot = this;
}

AprRoot::~AprRoot()
{
    s_pRoot = nullptr;
    apr_pool_clear(m_rootPool);
    apr_terminate();
    std::printf("%s", kFiniLine);
    std::fflush(stdout);
}

apr_pool_t* AprRoot::getRootPool()
{
    return m_rootPool;
}

}  // namespace SysUtils
