// Internal: an event (signalled flag, mutex and condition variable) with auto- or manual-reset.
#ifndef UTILITY_SYSUTILS_APR_APR_COND_H
#define UTILITY_SYSUTILS_APR_APR_COND_H

#include "utility/sysutils/apr/apr_object.h"

#include <apr_thread_cond.h>
#include <apr_thread_mutex.h>

#include <cstdint>

namespace SysUtils {

// set() is not counted: two sets before one wait satisfy one wait in auto-reset mode.
// A satisfied wait clears an auto-reset event and leaves a manual-reset event set.
class AprCond : public AprObject {
public:
    explicit AprCond(bool fManualReset);
    ~AprCond() override;

    // Sets the event and wakes at most one waiter.
    void set();
    void reset();
    // Always true.
    bool wait();
    // Waits about timeout milliseconds; true when satisfied by the event, false on time-out.
    // timedwait(0) only tests (and in auto-reset mode consumes) the event.
    bool timedwait(int64_t timeout);

private:
    apr_thread_mutex_t* m_mutex;
    apr_thread_cond_t* m_cond;
    bool m_fSingal;  // guarded by m_mutex
    bool m_fManualReset;
};

}  // namespace SysUtils

#endif
