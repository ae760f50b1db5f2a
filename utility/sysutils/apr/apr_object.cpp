/*
 * Builds the private pool with the object and destroys it after the derived class's destructor.
 */
#include "utility/sysutils/apr/apr_object.h"

namespace SysUtils {

namespace {
const apr_uint32_t kObjectCacheSize = 1048576;
}

AprObject::AprObject() : m_pool(kObjectCacheSize)
{
}

AprObject::~AprObject() = default;

AprPool& AprObject::thePool()
{
    return m_pool;
}

}  // namespace SysUtils
