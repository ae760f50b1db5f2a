/*
 * Wraps one APR poll set that lives in the object's own pool. The constructor records a failed
 * creation as a null m_pollset, and the other methods test that pointer before they call APR. add
 * and remove hand APR a copy of the caller's record with the pool replaced, so the caller's own
 * record stays untouched.
 */
#include "utility/sysutils/apr/apr_pollset.h"

#include "utility/sysutils/common/assertion.h"

namespace SysUtils {

namespace {

const char* const kSource = "utility/sysutils/apr/apr_pollset";

// APR keeps its own copy of the record, allocated from the pool the record names.
apr_pollfd_t CopyInPool(const apr_pollfd_t& descriptor, apr_pool_t* pool)
{
    apr_pollfd_t copy = descriptor;
    copy.p = pool;
    return copy;
}

}  // namespace

AprPollSet::AprPollSet(uint32_t size) : m_pollset(nullptr)
{
    SYSUTILS_ASSERT(thePool().guts(), kSource);
    const apr_status_t status = apr_pollset_create(&m_pollset, size, thePool().guts(),
                                                   APR_POLLSET_THREADSAFE | APR_POLLSET_WAKEABLE);
    if (status != APR_SUCCESS) {
        m_pollset = nullptr;
    }
}

AprPollSet::~AprPollSet()
{
    if (m_pollset == nullptr) {
        return;
    }
    // Runs before the base destructor destroys the pool that holds the set.
    apr_status_t status = apr_pollset_destroy(m_pollset);
    SYSUTILS_ASSERT(status == 0, kSource);
}

bool AprPollSet::add(const apr_pollfd_t* descriptor)
{
    if (descriptor == nullptr || m_pollset == nullptr) {
        return false;
    }
    apr_pollfd_t copy = CopyInPool(*descriptor, thePool().guts());
    return apr_pollset_add(m_pollset, &copy) == APR_SUCCESS;
}

bool AprPollSet::remove(const apr_pollfd_t* descriptor)
{
    if (descriptor == nullptr || m_pollset == nullptr) {
        return false;
    }
    // APR finds the entry by its descriptor, not by the record's address, so a fresh copy matches.
    apr_pollfd_t copy = CopyInPool(*descriptor, thePool().guts());
    return apr_pollset_remove(m_pollset, &copy) == APR_SUCCESS;
}

bool AprPollSet::poll(int32_t* num, const apr_pollfd_t** descriptors, int32_t timeout)
{
    if (m_pollset == nullptr) {
        return false;
    }
    // Widened before scaling so a long time-out cannot overflow into a negative (endless) one.
    apr_interval_time_t interval = timeout;
    // 250 ms becomes 250000 microseconds; a negative value goes through unscaled, as APR's wait
    // without limit.
    if (timeout >= 0) {
        interval *= 1000;
    }
    return apr_pollset_poll(m_pollset, interval, num, descriptors) == APR_SUCCESS;
}

bool AprPollSet::wakeup()
{
    return m_pollset != nullptr && apr_pollset_wakeup(m_pollset) == APR_SUCCESS;
}

}  // namespace SysUtils
