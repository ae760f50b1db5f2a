/*
 * Raises a flag at a set time from a separate thread, so that the owner can test an atomic instead
 * of reading the clock. Set and Clear change the time under m_mutex; Run sleeps on m_cvChanged
 * until that time, raises the flag and waits for the next Set. If no thread could be started, Set
 * raises the flag itself.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/AckAlarmThread.h"

#include <signal.h>

#include <chrono>
#include <ctime>

namespace {

// The thread only waits; glibc carves the static thread-local storage from this too.
const std::size_t kStackSize = 256 * 1024;
const char kThreadName[] = "acl-ack-alarm";

}  // namespace

CAckAlarmThread::CAckAlarmThread()
    : m_bSet(false), m_llAtMS(0), m_llSleepMS(0), m_bStop(false), m_bStarted(false), m_bNoThread(false), m_thread(),
      m_bRung(false)
{
}

CAckAlarmThread::~CAckAlarmThread()
{
    {
        // Under the mutex the stop cannot fall between Run's test of m_bStop and its wait, where
        // the notification would be lost.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_cvChanged.notify_one();
    if (m_bStarted) {
        pthread_join(m_thread, nullptr);
    }
}

// The clock of the thread's timed waits (std::chrono::steady_clock), so a wake at the time set
// finds it reached.
int64_t CAckAlarmThread::NowMS() const
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + static_cast<int32_t>(now.tv_nsec) / 1000000;
}

void CAckAlarmThread::Set(int64_t llAtMS)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A thread started here blocks on m_mutex in Run until Set releases it, so it finds the time
    // already stored. A failed start is not tried again.
    if (!m_bNoThread && !m_bStarted && !Start()) {
        m_bNoThread = true;
    }
    if (m_bNoThread) {
        m_bRung.store(true, std::memory_order_relaxed);
        return;
    }
    m_bSet = true;
    m_llAtMS = llAtMS;
    m_bRung.store(false, std::memory_order_relaxed);
    // Asleep toward 5100, the thread is woken for 5050 but not for 5180: at 5100 it finds 5180 and
    // sleeps on.
    const bool bWake = m_llSleepMS == 0 || llAtMS < m_llSleepMS;
    lock.unlock();
    if (bWake) {
        m_cvChanged.notify_one();
    }
}

void CAckAlarmThread::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bSet = false;
    m_bRung.store(false, std::memory_order_relaxed);
}

// The thread takes no signal: the host's handling stays with the host's threads.
bool CAckAlarmThread::Start()
{
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) {
        return false;
    }
    pthread_attr_setstacksize(&attr, kStackSize);
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    // A new thread inherits its creator's signal mask, so the signals are blocked across
    // pthread_create and the caller's mask is restored afterwards.
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    m_bStarted = pthread_create(&m_thread, &attr, &CAckAlarmThread::ThreadMain, this) == 0;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    pthread_attr_destroy(&attr);
    if (m_bStarted) {
        pthread_setname_np(m_thread, kThreadName);
    }
    return m_bStarted;
}

void* CAckAlarmThread::ThreadMain(void* pSelf)
{
    static_cast<CAckAlarmThread*>(pSelf)->Run();
    return nullptr;
}

void CAckAlarmThread::Run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_bStop) {
        if (!m_bSet) {
            m_llSleepMS = 0;
            m_cvChanged.wait(lock);
            continue;
        }
        if (NowMS() >= m_llAtMS) {
            m_bRung.store(true, std::memory_order_relaxed);
            m_bSet = false;
            continue;
        }
        m_llSleepMS = m_llAtMS;
        // An early or spurious wake does no harm: the loop tests the stop, the set flag and the
        // clock again.
        m_cvChanged.wait_until(lock, std::chrono::steady_clock::time_point(std::chrono::milliseconds(m_llAtMS)));
    }
}
