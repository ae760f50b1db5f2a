#include "utility/sysutils/apr/apr_thread.h"

#include "utility/sysutils/common/assertion.h"

#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <sched.h>

#include <cstdio>
#include <new>

namespace SysUtils {

namespace {
// The host's callbacks run on these threads, so each gets 2 MiB for them, as free stack when a
// callback is entered, on top of what the thread needs before it runs anything (below).
const std::size_t kCallbackStackSize = 2 * 1024 * 1024;
// The plug-in's own frames below a callback, a few KiB, with room to spare.
const std::size_t kOwnStackSize = 32 * 1024;
const std::size_t kMaxNameBytes = 15;  // a thread name's 16 bytes hold its terminating zero

// glibc takes the thread's descriptor and the process's static thread-local storage out of the
// stack size asked for, so a host with large TLS would shrink every stack; __pthread_get_minstack
// answers exactly that share (a private glibc entry, looked up as Rust's threads look it up). A C
// library without it keeps TLS apart (musl adds it on top), and only the usual minimum is added.
std::size_t CarvedStackSize()
{
    using FnMinStack = std::size_t (*)(const pthread_attr_t*);
    static const FnMinStack fnMinStack =
        reinterpret_cast<FnMinStack>(dlsym(RTLD_DEFAULT, "__pthread_get_minstack"));
    if (fnMinStack == nullptr) {
        return PTHREAD_STACK_MIN;
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    const std::size_t uiCarved = fnMinStack(&attr);
    pthread_attr_destroy(&attr);
    return uiCarved;
}

}  // namespace

std::size_t AprThread::StackSize()
{
    return kCallbackStackSize + kOwnStackSize + CarvedStackSize();
}

AprThread::AprThread(Policy policy, apr_int32_t priority)
    : m_policy(policy), m_priority(priority), m_thread(nullptr), m_attribute(nullptr), m_isRunning(false),
      m_isFinished(false)
{
    SYSUTILS_ASSERT(thePool().guts(), "utility/sysutils/apr/apr_thread");
}

AprThread::~AprThread()
{
    wait();
    thePool().clear();
}

bool AprThread::start(Policy policy, apr_int32_t priority)
{
    CriticalSectionLock lock(&m_threadCriticalSection);
    if (m_isRunning) {
        return false;
    }
    // A thread that ended but was never joined still holds its handle; reap it before reuse.
    if (!join()) {
        return false;
    }
    m_isRunning = true;
    m_isFinished = false;
    m_policy = policy;
    m_priority = priority;

    apr_threadattr_create(&m_attribute, thePool().guts());
    apr_threadattr_detach_set(m_attribute, 0);
    apr_threadattr_stacksize_set(m_attribute, StackSize());
    apr_status_t status = apr_thread_create(&m_thread, m_attribute, threadStart, this, thePool().guts());
    if (status != APR_SUCCESS) {
        std::string strOwner;
        try {
            strOwner = ThreadOwner();
        } catch (const std::bad_alloc&) {
            // Short of memory, which is often why the thread failed: the line goes out without it.
        }
        std::fprintf(stderr, "Create thread(%p%s%s) failed\n", static_cast<void*>(this), strOwner.empty() ? "" : ", ",
                     strOwner.c_str());
        // No thread exists behind whatever the failed call left in the handle.
        m_thread = nullptr;
        m_attribute = nullptr;
        thePool().clear();
        m_isRunning = false;
        m_isFinished = false;
        return false;
    }
    return true;
}

bool AprThread::wait()
{
    CriticalSectionLock lock(&m_threadCriticalSection);
    return join();
}

bool AprThread::join()
{
    if (m_thread == nullptr) {
        return true;
    }
    apr_status_t exitStatus = APR_SUCCESS;
    if (apr_thread_join(&exitStatus, m_thread) != APR_SUCCESS) {
        return false;
    }
    thePool().clear();
    m_thread = nullptr;
    m_attribute = nullptr;
    return true;
}

bool AprThread::isRunning()
{
    return m_isRunning;
}

bool AprThread::isFinished()
{
    return m_isFinished;
}

void* APR_THREAD_FUNC AprThread::threadStart(apr_thread_t* thread, void* ctx)
{
    AprThread* self = static_cast<AprThread*>(ctx);
    self->applyName();
    setPolicyPriority(self->m_policy, self->m_priority);
    self->run();
    self->m_isRunning = false;
    self->m_isFinished = true;
    self->m_priority = -1;
    self->m_policy = POLI_INHERIT;
    apr_thread_exit(thread, APR_SUCCESS);
    return nullptr;
}

// On the new thread, where an exception would end the process: short of memory, it stays unnamed.
void AprThread::applyName()
{
    try {
        const std::string strName = ThreadName();
        if (!strName.empty()) {
            // A longer name is refused, not cut.
            pthread_setname_np(pthread_self(), strName.substr(0, kMaxNameBytes).c_str());
        }
    } catch (const std::bad_alloc&) {
    }
}

bool AprThread::setPolicyPriority(Policy policy, apr_int32_t priority)
{
    if (policy == POLI_INHERIT || priority == PRIO_INHERIT) {
        return true;
    }
    int iMin = sched_get_priority_min(policy);
    int iMax = sched_get_priority_max(policy);
    if (iMin == -1 || iMax == -1) {
        std::fprintf(stderr, "Cannot determine scheduler priority range");
        return false;
    }
    sched_param param{};
    param.sched_priority = iMin + (iMax - iMin) * priority / 100;
    if (pthread_setschedparam(pthread_self(), policy, &param) != 0) {
        std::printf("Thread setPolicyPriority Failure\n");
        return false;
    }
    std::printf("Thread has been set to policy: %d priority: %d\n", static_cast<int>(policy),
                static_cast<int>(priority));
    return true;
}

}  // namespace SysUtils
