// Internal: an APR memory pool, a child of the runtime root's pool.
#ifndef UTILITY_SYSUTILS_APR_APR_POOL_H
#define UTILITY_SYSUTILS_APR_APR_POOL_H

#include <apr_pools.h>

#include <cstdint>

namespace SysUtils {

// Memory is freed only by clear() or destruction, which also run the cleanups APR registered
// (mutexes, conditions, threads). Every pool counts as a live runtime-backed object.
class AprPool {
public:
    explicit AprPool(apr_uint32_t maxfree);
    virtual ~AprPool();

    void* alloc(apr_size_t size);
    void clear();
    apr_pool_t* guts();
    // Sets the cache limit of the allocator this pool draws from (shared with the root pool).
    void setCacheSize(apr_size_t size);

    // Pools that exist right now, across the process.
    static int32_t liveCount();

private:
    AprPool(const AprPool&) = delete;
    AprPool& operator=(const AprPool&) = delete;

    apr_pool_t* m_pool;
    apr_uint32_t m_maxfree;
};

}  // namespace SysUtils

#endif
