#include "utility/sysutils/apr/apr_thread_worker.h"

#include "utility/sysutils/common/race_annotations.h"

namespace SysUtils {

namespace {
// How often a caller waiting for a reply looks whether the thread still runs.
const int64_t kReplyCheckMS = 100;
}  // namespace

AprThreadWorker::AprThreadWorker()
    : AprThread(POLI_INHERIT, PRIO_INHERIT), m_cdRequest(false), m_uRequestParam(0), m_bRequestPosted(false),
      m_cdReply(false), m_uReplyParam(0), m_bReplied(false), m_idOwnThread()
{
    SYSUTILS_BEGIN_LOCK_FREE(m_bRequestPosted);
}

AprThreadWorker::~AprThreadWorker()
{
    CloseThread();
    SYSUTILS_END_LOCK_FREE(m_bRequestPosted);
}

bool AprThreadWorker::CreateThread()
{
    if (ThreadExists()) {
        return false;
    }
    // Holding the call lock keeps callers out while a request an earlier thread left behind,
    // or a reply nobody took, is wiped; the new thread must not see either.
    CriticalSectionLock lock(&m_csCallWorker);
    if (ThreadExists()) {
        return false;
    }
    m_cdRequest.reset();
    m_bRequestPosted = false;
    m_cdReply.reset();
    m_bReplied = false;
    return start(POLI_INHERIT, PRIO_INHERIT);
}

bool AprThreadWorker::CloseThread()
{
    return wait();
}

bool AprThreadWorker::ThreadExists()
{
    return isRunning();
}

bool AprThreadWorker::CallWorker(uint32_t param, uint32_t* pResult)
{
    if (!ThreadExists()) {
        return false;
    }
    CriticalSectionLock lock(&m_csCallWorker);
    SetRequest(param);
    OnRequestPosted();
    uint32_t uReply = 0;
    if (!GetReply(&uReply)) {
        return false;
    }
    if (pResult != nullptr) {
        *pResult = uReply;
    }
    return true;
}

bool AprThreadWorker::CheckRequest(uint32_t* pParam)
{
    if (pParam == nullptr) {
        return false;
    }
    // Nearly every check finds nothing; the acquire pairs with the release in SetRequest, so a
    // raised flag guarantees that the event is already set.
    if (!m_bRequestPosted.load(std::memory_order_acquire)) {
        return false;
    }
    // Lowered before the event is taken: only one request is in flight, and the next one is
    // posted after this one's reply, so its raising always comes later.
    m_bRequestPosted.store(false, std::memory_order_relaxed);
    if (!m_cdRequest.timedwait(0)) {
        return false;
    }
    *pParam = m_uRequestParam;
    return true;
}

uint32_t AprThreadWorker::GetRequest()
{
    m_cdRequest.wait();
    return m_uRequestParam;
}

void AprThreadWorker::Reply(uint32_t param)
{
    SetReply(param);
}

bool AprThreadWorker::IsOwnThread() const
{
    return m_idOwnThread.load() == std::this_thread::get_id();
}

void AprThreadWorker::run()
{
    m_idOwnThread = std::this_thread::get_id();
    ThreadProc();
    m_idOwnThread = std::thread::id();
    // Wakes a caller whose request the body left unanswered, so it need not wait for its next check.
    m_cdReply.set();
}

void AprThreadWorker::SetRequest(uint32_t param)
{
    m_uRequestParam = param;
    m_cdRequest.set();
    m_bRequestPosted.store(true, std::memory_order_release);
}

void AprThreadWorker::SetReply(uint32_t param)
{
    m_uReplyParam = param;
    m_bReplied = true;
    m_cdReply.set();
}

// False when the thread ended without replying. A reply is always set before the thread's
// running flag drops, so a last look after seeing the thread gone cannot miss it.
bool AprThreadWorker::GetReply(uint32_t* puReply)
{
    for (;;) {
        bool bWoken = m_cdReply.timedwait(kReplyCheckMS);
        if (bWoken && m_bReplied.exchange(false)) {
            *puReply = m_uReplyParam;
            return true;
        }
        if (!ThreadExists()) {
            break;
        }
    }
    if (m_bReplied.exchange(false)) {
        *puReply = m_uReplyParam;
        return true;
    }
    return false;
}

}  // namespace SysUtils
