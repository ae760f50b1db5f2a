// Public: a recursive critical section on POSIX threads and its scoped holder.
#ifndef UTILITY_SYSUTILS_COMMON_CRITICAL_SECTION_H
#define UTILITY_SYSUTILS_COMMON_CRITICAL_SECTION_H

#include <pthread.h>

namespace SysUtils {

typedef pthread_mutex_t CriticalSectionType;

// Recursive: the owning thread may lock again, and every Lock needs its own Unlock.
// Any failure of the mutex calls except TryLock's contention aborts the process.
class CriticalSection {
public:
    CriticalSection();
    ~CriticalSection();

    void Lock();
    void Unlock();
    // True when taken (also when the caller already owns it); false when another thread holds it.
    bool TryLock();

private:
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    CriticalSectionType m_critical_section;
};

// Holds a section for the lifetime of a block; a null section means nothing is held.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection* section);
    ~CriticalSectionLock();

private:
    CriticalSectionLock() = delete;
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

    CriticalSection* m_critical_section;
};

}  // namespace SysUtils

#endif
