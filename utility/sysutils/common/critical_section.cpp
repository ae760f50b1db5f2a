#include "utility/sysutils/common/critical_section.h"

#include "utility/sysutils/common/assertion.h"

#include <cerrno>
#include <cstdio>

namespace SysUtils {

namespace {
const char* const kSource = "utility/sysutils/common/critical_section";
}

CriticalSection::CriticalSection()
{
    pthread_mutexattr_t attribute;
    int ret = pthread_mutexattr_init(&attribute);
    SYSUTILS_ASSERT(ret == 0, kSource);
    ret = pthread_mutexattr_settype(&attribute, PTHREAD_MUTEX_RECURSIVE);
    SYSUTILS_ASSERT(ret == 0, kSource);
    ret = pthread_mutex_init(&m_critical_section, &attribute);
    SYSUTILS_ASSERT(ret == 0, kSource);
    ret = pthread_mutexattr_destroy(&attribute);
    SYSUTILS_ASSERT(ret == 0, kSource);
}

CriticalSection::~CriticalSection()
{
    int ret = pthread_mutex_destroy(&m_critical_section);
    SYSUTILS_ASSERT(ret == 0, kSource);
}

// The mutex calls are where the annotated lock operations happen, beneath what the lock analysis
// can see, so these definitions are left out of it.
void CriticalSection::Lock() NO_THREAD_SAFETY_ANALYSIS
{
    int ret = pthread_mutex_lock(&m_critical_section);
    SYSUTILS_ASSERT(ret == 0, kSource);
}

void CriticalSection::Unlock() NO_THREAD_SAFETY_ANALYSIS
{
    int ret = pthread_mutex_unlock(&m_critical_section);
    SYSUTILS_ASSERT(ret == 0, kSource);
}

bool CriticalSection::TryLock() NO_THREAD_SAFETY_ANALYSIS
{
    int ret = pthread_mutex_trylock(&m_critical_section);
    if (ret == 0) {
        return true;
    }
    if (ret != EBUSY) {
        // trylock reports its error as the result, not through errno.
        errno = ret;
        std::perror("pthread_mutex_trylock()");
    }
    return false;
}

// The analysis cannot tie the member to the argument the annotation names; the holder's users
// are checked instead.
CriticalSectionLock::CriticalSectionLock(CriticalSection* section) NO_THREAD_SAFETY_ANALYSIS
    : m_critical_section(section)
{
    if (m_critical_section != nullptr) {
        m_critical_section->Lock();
    }
}

CriticalSectionLock::~CriticalSectionLock() NO_THREAD_SAFETY_ANALYSIS
{
    if (m_critical_section != nullptr) {
        m_critical_section->Unlock();
    }
}

}  // namespace SysUtils
