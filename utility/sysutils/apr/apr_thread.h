// Internal: a joinable APR thread with optional scheduling policy and priority.
#ifndef UTILITY_SYSUTILS_APR_APR_THREAD_H
#define UTILITY_SYSUTILS_APR_APR_THREAD_H

#include "utility/sysutils/apr/apr_object.h"
#include "utility/sysutils/common/critical_section.h"

#include <apr_thread_proc.h>

#include <atomic>
#include <cstddef>
#include <string>

namespace SysUtils {

// A derived class supplies the body in run(). start and wait are serialised; the running flags
// are written by the starter and by the thread itself, and read from anywhere.
class AprThread : public AprObject {
public:
    // The values are the Linux scheduling-policy numbers.
    enum Policy { POLI_INHERIT = -1, POLI_OTHER = 0, POLI_FIFO = 1, POLI_RR = 2 };
    static const int PRIO_INHERIT = -1;

    // priority: a percentage (0 to 100) of the policy's priority range.
    AprThread(Policy policy, apr_int32_t priority);
    ~AprThread() override;

    // False while a thread of this object runs or when creation fails. A finished thread that
    // was not joined yet is joined first.
    bool start(Policy policy, apr_int32_t priority);
    // True when there was nothing to join or the join succeeded.
    bool wait();
    bool isRunning();
    bool isFinished();
    // The stack size a thread is started with: 2 MiB free for the host's callbacks, above the
    // plug-in's own frames and whatever the C library keeps on the stack (static TLS included).
    static std::size_t StackSize();

protected:
    virtual void run() = 0;
    // The name the new thread gives itself, which an operator sees in top -H; the system keeps
    // its first 15 bytes. Empty: the thread keeps the name it inherits.
    virtual std::string ThreadName() const { return std::string(); }
    // Whom the thread works for, in the line that reports a failed start; empty: nobody named.
    virtual std::string ThreadOwner() const { return std::string(); }

private:
    AprThread(const AprThread&) = delete;
    AprThread& operator=(const AprThread&) = delete;

    static void* APR_THREAD_FUNC threadStart(apr_thread_t* thread, void* ctx);
    void applyName();
    static bool setPolicyPriority(Policy policy, apr_int32_t priority);
    bool join();

    std::atomic<Policy> m_policy;
    std::atomic<apr_int32_t> m_priority;
    CriticalSection m_threadCriticalSection;
    apr_thread_t* m_thread;
    apr_threadattr_t* m_attribute;
    std::atomic<bool> m_isRunning;
    std::atomic<bool> m_isFinished;
};

}  // namespace SysUtils

#endif
