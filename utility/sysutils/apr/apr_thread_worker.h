// Internal: a thread with a synchronous request/reply hand-shake, used to stop it and talk to it.
#ifndef UTILITY_SYSUTILS_APR_APR_THREAD_WORKER_H
#define UTILITY_SYSUTILS_APR_APR_THREAD_WORKER_H

#include "utility/sysutils/apr/apr_cond.h"
#include "utility/sysutils/apr/apr_thread.h"
#include "utility/sysutils/common/critical_section.h"

#include <atomic>
#include <cstdint>
#include <thread>

namespace SysUtils {

// ThreadProc polls CheckRequest (or blocks in GetRequest) and answers every request it took with
// one Reply. One request is in flight at a time; further callers wait for their turn.
class AprThreadWorker : public AprThread {
public:
    AprThreadWorker();
    ~AprThreadWorker() override;

    bool CreateThread();
    // Only waits for the thread to end; it does not ask it to stop.
    bool CloseThread();
    bool ThreadExists();
    // Posts param and blocks until the worker replies. False without posting when the thread is
    // not running, and false when the thread ends without replying.
    bool CallWorker(uint32_t param, uint32_t* pResult);
    // Whether the calling thread is this worker's thread, while its ThreadProc runs.
    bool IsOwnThread() const;

protected:
    // Runs on the calling thread right after CallWorker posted its request and before it waits
    // for the reply, so that a worker blocked in a wait of its own can be woken.
    virtual void OnRequestPosted() {}
    // Non-blocking; taking a pending request consumes it.
    bool CheckRequest(uint32_t* pParam);
    uint32_t GetRequest();
    void Reply(uint32_t param);

    virtual void ThreadProc() = 0;

private:
    AprThreadWorker(const AprThreadWorker&) = delete;
    AprThreadWorker& operator=(const AprThreadWorker&) = delete;

    void run() override;
    void SetRequest(uint32_t param);
    void SetReply(uint32_t param);
    bool GetReply(uint32_t* puReply);

    CriticalSection m_csCallWorker;
    AprCond m_cdRequest;
    std::atomic<uint32_t> m_uRequestParam;
    // Raised after m_cdRequest is set: a check that finds it lowered needs no lock.
    std::atomic<bool> m_bRequestPosted;
    AprCond m_cdReply;
    std::atomic<uint32_t> m_uReplyParam;
    std::atomic<bool> m_bReplied;  // tells a reply from the wake-up at the thread's end
    std::atomic<std::thread::id> m_idOwnThread;  // the thread running ThreadProc, or none
};

}  // namespace SysUtils

#endif
