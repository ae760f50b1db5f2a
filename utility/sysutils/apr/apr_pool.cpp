/*
 * Wraps one APR pool made as a child of the root pool; the first one built also starts the APR
 * runtime. Construction and destruction move a process-wide count, which AprRoot reads at teardown
 * to decide whether the root can go.
 */
#include "utility/sysutils/apr/apr_pool.h"

#include "utility/sysutils/apr/apr_root.h"
#include "utility/sysutils/common/assertion.h"

#include <atomic>

namespace SysUtils {

namespace {
// Constant-initialised with a trivial destructor, so it stays valid through static teardown.
std::atomic<int32_t> s_iLivePools{0};
}  // namespace

AprPool::AprPool(apr_uint32_t maxfree) : m_pool(nullptr), m_maxfree(maxfree)
{
    apr_pool_create_ex(&m_pool, AprRoot::instance()->getRootPool(), nullptr, nullptr);
    SYSUTILS_ASSERT(m_pool, "utility/sysutils/apr/apr_pool");
    ++s_iLivePools;
    setCacheSize(maxfree);
}

AprPool::~AprPool()
{
    apr_pool_destroy(m_pool);
    // Lowered only after the destroy, so that a pool still being torn down keeps the root alive.
    --s_iLivePools;
}

void* AprPool::alloc(apr_size_t size)
{
    return apr_palloc(m_pool, size);
}

void AprPool::clear()
{
    apr_pool_clear(m_pool);
}

apr_pool_t* AprPool::guts()
{
    return m_pool;
}

void AprPool::setCacheSize(apr_size_t size)
{
    apr_allocator_t* allocator = apr_pool_allocator_get(m_pool);
    if (allocator == nullptr) {
        return;
    }
    apr_allocator_max_free_set(allocator, size);
}

int32_t AprPool::liveCount()
{
    return s_iLivePools.load();
}

}  // namespace SysUtils
