// Internal: CAckAlarmThread, the acknowledged stream's alarm rung by a thread of its own, which
// sleeps until the time set and raises the flag.
#ifndef METADATA_MODEL_ACLENEL_ACK_ALARM_THREAD_H
#define METADATA_MODEL_ACLENEL_ACK_ALARM_THREAD_H

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "MetadataModel3rdParty/MetadataModelACLenel/IAckAlarm.h"

// The thread starts at the first Set and ends with the object. Setting a later time while the
// thread sleeps toward an earlier one wakes nobody: the thread finds the new time when it wakes,
// so a stream that sets the alarm once per confirmation costs about one wake-up per delay. A
// thread that cannot be started leaves the flag raised at every Set, so the owner judges by the
// clock as it would without the alarm. Set and Clear come from one thread, the owner's.
class CAckAlarmThread final : public IAckAlarm {
public:
    CAckAlarmThread();
    ~CAckAlarmThread();
    CAckAlarmThread(const CAckAlarmThread&) = delete;
    CAckAlarmThread& operator=(const CAckAlarmThread&) = delete;

    int64_t NowMS() const override;
    void Set(int64_t llAtMS) override;
    void Clear() override;
    const std::atomic<bool>& Rung() const override { return m_bRung; }

private:
    bool Start();
    static void* ThreadMain(void* pSelf);
    void Run();

    std::mutex m_mutex;
    std::condition_variable m_cvChanged;
    bool m_bSet;  // m_llAtMS is the time to ring at
    int64_t m_llAtMS;
    int64_t m_llSleepMS;  // the time the thread sleeps toward; 0 when it waits for a Set
    bool m_bStop;
    bool m_bStarted;
    bool m_bNoThread;  // the thread could not be started
    pthread_t m_thread;
    std::atomic<bool> m_bRung;
};

#endif
