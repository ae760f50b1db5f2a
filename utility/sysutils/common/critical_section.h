// Internal: a recursive critical section on POSIX threads and its scoped holder.
#ifndef UTILITY_SYSUTILS_COMMON_CRITICAL_SECTION_H
#define UTILITY_SYSUTILS_COMMON_CRITICAL_SECTION_H

#include <pthread.h>

#include "utility/sysutils/common/thread_annotations.h"

namespace SysUtils {

typedef pthread_mutex_t CriticalSectionType;

// Recursive: the owning thread may lock again, and every Lock needs its own Unlock.
// Any failure of the mutex calls except TryLock's contention aborts the process.
// The lock analysis treats it as a plain lock: it would report a second lock of a held section
// inside one function, so nested locking happens only in a called function, which it allows.
class CAPABILITY("mutex") CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();

    void Lock() ACQUIRE();
    void Unlock() RELEASE();
    // True when taken (also when the caller already owns it); false when another thread holds it.
    bool TryLock() TRY_ACQUIRE(true);

private:
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    CriticalSectionType m_critical_section;
};

// Holds a section for the lifetime of a block; a null section means nothing is held.
class SCOPED_CAPABILITY CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection* section) ACQUIRE(section);
    ~CriticalSectionLock() RELEASE();

private:
    CriticalSectionLock() = delete;
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

    CriticalSection* m_critical_section;
};

}  // namespace SysUtils

#endif
