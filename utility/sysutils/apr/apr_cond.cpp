#include "utility/sysutils/apr/apr_cond.h"

#include "utility/sysutils/common/assertion.h"

#include <apr_errno.h>

namespace SysUtils {

AprCond::AprCond(bool fManualReset)
    : m_mutex(nullptr), m_cond(nullptr), m_fSingal(false), m_fManualReset(fManualReset)
{
    SYSUTILS_ASSERT(thePool().guts(), "utility/sysutils/apr/apr_cond");
    apr_thread_mutex_create(&m_mutex, APR_THREAD_MUTEX_UNNESTED, thePool().guts());
    apr_thread_cond_create(&m_cond, thePool().guts());
}

AprCond::~AprCond()
{
    thePool().clear();
}

void AprCond::set()
{
    apr_thread_mutex_lock(m_mutex);
    m_fSingal = true;
    apr_thread_cond_signal(m_cond);
    apr_thread_mutex_unlock(m_mutex);
}

void AprCond::reset()
{
    apr_thread_mutex_lock(m_mutex);
    m_fSingal = false;
    apr_thread_mutex_unlock(m_mutex);
}

bool AprCond::wait()
{
    apr_thread_mutex_lock(m_mutex);
    while (!m_fSingal) {
        apr_thread_cond_wait(m_cond, m_mutex);
    }
    if (!m_fManualReset) {
        m_fSingal = false;
    }
    apr_thread_mutex_unlock(m_mutex);
    return true;
}

bool AprCond::timedwait(int64_t timeout)
{
    apr_thread_mutex_lock(m_mutex);
    apr_status_t rv = APR_SUCCESS;
    // A zero time-out is a test of the flag: a condition wait of zero length still sleeps for
    // the kernel's timer slack, which a caller polling once per line cannot afford.
    if (timeout <= 0 && !m_fSingal) {
        rv = APR_TIMEUP;
    }
    // A wake-up without a set() waits again with the full interval.
    while (!m_fSingal && rv != APR_TIMEUP) {
        rv = apr_thread_cond_timedwait(m_cond, m_mutex, static_cast<apr_interval_time_t>(timeout) * 1000);
    }
    // An event set at the very moment of the time-out counts as a time-out and stays set.
    bool bSatisfied = m_fSingal && rv != APR_TIMEUP;
    if (bSatisfied && !m_fManualReset) {
        m_fSingal = false;
    }
    apr_thread_mutex_unlock(m_mutex);
    return bSatisfied;
}

}  // namespace SysUtils
