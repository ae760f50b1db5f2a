// Internal: the base of every APR-backed object; gives it a private pool.
#ifndef UTILITY_SYSUTILS_APR_APR_OBJECT_H
#define UTILITY_SYSUTILS_APR_APR_OBJECT_H

#include "utility/sysutils/apr/apr_pool.h"

namespace SysUtils {

class AprObject {
public:
    AprObject();
    virtual ~AprObject();

    AprPool& thePool();

private:
    AprObject(const AprObject&) = delete;
    AprObject& operator=(const AprObject&) = delete;

    AprPool m_pool;
};

}  // namespace SysUtils

#endif
