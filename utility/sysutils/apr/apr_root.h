// Internal: the process-wide runtime root: initialises APR once and owns the root pool.
#ifndef UTILITY_SYSUTILS_APR_APR_ROOT_H
#define UTILITY_SYSUTILS_APR_APR_ROOT_H

#include <apr_pools.h>

namespace SysUtils {

// Created by the first pool and torn down when the library is unloaded or the process exits.
// While runtime-backed objects are still alive at that point the root is kept, with its pool and
// the runtime: a host may release its objects after this library's statics are gone, and their
// threads may still build objects then.
class AprRoot {
public:
    // Never null; safe under concurrent first use.
    static AprRoot* instance();

    virtual ~AprRoot();

    apr_pool_t* getRootPool();

private:
    AprRoot();
    AprRoot(const AprRoot&) = delete;
    AprRoot& operator=(const AprRoot&) = delete;

    // Ends the root at unload or exit, or keeps it while pools are alive.
    struct Release {
        void operator()(AprRoot* pRoot) const;
    };

    apr_pool_t* m_rootPool;
};

}  // namespace SysUtils

#endif
