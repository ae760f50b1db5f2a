// CManualAckAlarm: an acknowledged stream's alarm on a clock that the test moves by hand; the
// flag rises as the clock passes the time set, as the alarm thread raises it.
#ifndef ACL_TEST_SUPPORT_MANUAL_ACK_ALARM_H
#define ACL_TEST_SUPPORT_MANUAL_ACK_ALARM_H

#include <atomic>
#include <cstdint>

#include "MetadataModel3rdParty/MetadataModelACLenel/IAckAlarm.h"

class CManualAckAlarm final : public IAckAlarm {
public:
    explicit CManualAckAlarm(int64_t llNowMS = 0) : m_llNowMS(llNowMS) {}

    int64_t NowMS() const override
    {
        ++m_uiClockReads;
        return m_llNowMS;
    }
    void Set(int64_t llAtMS) override
    {
        m_bSet = true;
        m_llAtMS = llAtMS;
        Ring();
    }
    void Clear() override
    {
        m_bSet = false;
        m_bRung = false;
    }
    const std::atomic<bool>& Rung() const override { return m_bRung; }

    void Advance(int64_t llMS)
    {
        m_llNowMS += llMS;
        Ring();
    }
    // How often the clock was read.
    unsigned ClockReads() const { return m_uiClockReads; }

private:
    void Ring() { m_bRung = m_bSet && m_llNowMS >= m_llAtMS; }

    int64_t m_llNowMS;
    mutable unsigned m_uiClockReads = 0;
    bool m_bSet = false;
    int64_t m_llAtMS = 0;
    std::atomic<bool> m_bRung{false};
};

#endif
