/*
 * Batches the confirmations of delivered lines and writes them to a socket that may take all, part
 * or nothing of a line. Delivered and ConfirmNow only record the newest sequence; Flush writes it
 * once it is due, after the rest of a line already begun. Each Flush that has not failed before
 * ends by moving the alarm to the next delay or retry, and that alarm's flag is what lets
 * FlushIfDue skip the clock.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/AckConfirmer.h"

#include <algorithm>
#include <cstdio>

#include "wire/LenelWire.h"

const unsigned int CAckConfirmer::kMaxUnconfirmedLines;
const int64_t CAckConfirmer::kMaxDelayMS;
const int64_t CAckConfirmer::kNoAlarm;

CAckConfirmer::CAckConfirmer(IAckAlarm& alarm)
    : m_Alarm(alarm), m_rRung(alarm.Rung()), m_llAlarmMS(kNoAlarm), m_bWaiting(false), m_bNow(false), m_ullNewest(0),
      m_uiUnconfirmed(0), m_llFirstMS(0), m_bFailed(false), m_bBlocked(false), m_llBlockedMS(0), m_strRest()
{
}

void CAckConfirmer::ConfirmNow(uint64_t ullSeq)
{
    m_ullNewest = ullSeq;
    m_bWaiting = true;
    m_bNow = true;
}

void CAckConfirmer::StartDelay()
{
    m_llFirstMS = m_Alarm.NowMS();
    UpdateAlarm();
}

// Meaningful only while m_bWaiting is set, since m_llFirstMS is otherwise left from an earlier
// batch. With a first line at 5000, the delay makes it due at 5100, the 1024th line sooner.
bool CAckConfirmer::IsDue(int64_t llNowMS) const
{
    return m_bNow || m_uiUnconfirmed >= kMaxUnconfirmedLines || llNowMS - m_llFirstMS >= kMaxDelayMS;
}

// A confirmation of which the socket took nothing is not begun: it stays waiting, and a newer one
// replaces it. The socket is tried again kMaxDelayMS later, not at every line.
void CAckConfirmer::Flush(const FnWrite& fnWrite)
{
    if (m_bFailed) {
        return;
    }
    const int64_t llNowMS = m_Alarm.NowMS();
    if (!m_bBlocked || llNowMS - m_llBlockedMS >= kMaxDelayMS) {
        m_bBlocked = false;
        WriteDue(fnWrite, llNowMS);
    }
    // Needed after a blocked write too: a flag left raised would send every further line through
    // Flush.
    UpdateAlarm();
}

void CAckConfirmer::WriteDue(const FnWrite& fnWrite, int64_t llNowMS)
{
    WriteRest(fnWrite, llNowMS);
    if (!m_strRest.empty() || m_bBlocked || m_bFailed || !m_bWaiting || !IsDue(llNowMS)) {
        return;
    }
    // A 64-bit number has at most 20 digits, so with the line feed and the terminator 10 bytes
    // remain for the word.
    char sLine[32];
    const int iLen = std::snprintf(sLine, sizeof(sLine), "%s%llu\n", LenelWire::kAckWord,
                                   static_cast<unsigned long long>(m_ullNewest));
    std::size_t uiWritten = 0;
    if (!TryWrite(fnWrite, sLine, static_cast<std::size_t>(iLen), llNowMS, &uiWritten)) {
        return;
    }
    // Cleared only once the socket took a byte. From then on this line must be finished, and the
    // next delivery starts a new count and delay.
    m_bWaiting = false;
    m_bNow = false;
    m_uiUnconfirmed = 0;
    m_strRest.assign(sLine + uiWritten, static_cast<std::size_t>(iLen) - uiWritten);
    WriteRest(fnWrite, llNowMS);
}

// A ring without a change of time comes only from an alarm that rings at every Set (no thread):
// it is set again, so that the owner keeps judging by the clock.
void CAckConfirmer::UpdateAlarm()
{
    const int64_t llAtMS = NextAlarmMS();
    if (llAtMS == m_llAlarmMS && !m_rRung.load(std::memory_order_relaxed)) {
        return;
    }
    m_llAlarmMS = llAtMS;
    if (llAtMS == kNoAlarm) {
        m_Alarm.Clear();
    } else {
        m_Alarm.Set(llAtMS);
    }
}

int64_t CAckConfirmer::NextAlarmMS() const
{
    if (m_bFailed) {
        return kNoAlarm;
    }
    // The retry goes before the delay: with a first line at 5000 and a socket blocked at 5100, the
    // alarm is set to 5200. ConfirmNow needs no alarm, as MayBeDue tests m_bNow itself.
    if (m_bBlocked) {
        return m_llBlockedMS + kMaxDelayMS;
    }
    return m_uiUnconfirmed > 0 ? m_llFirstMS + kMaxDelayMS : kNoAlarm;
}

void CAckConfirmer::FlushLast(const FnWrite& fnWrite)
{
    m_bNow = m_bWaiting;
    m_bBlocked = false;
    Flush(fnWrite);
}

// Writes as much of the begun line as the socket takes.
void CAckConfirmer::WriteRest(const FnWrite& fnWrite, int64_t llNowMS)
{
    std::size_t uiWritten = 0;
    // Each pass removes at least one byte, so the loop ends with the rest written, or with the
    // socket blocked or failed.
    while (!m_strRest.empty() && TryWrite(fnWrite, m_strRest.data(), m_strRest.size(), llNowMS, &uiWritten)) {
        m_strRest.erase(0, uiWritten);
    }
}

bool CAckConfirmer::TryWrite(const FnWrite& fnWrite, const char* pData, std::size_t uiLen, int64_t llNowMS,
                             std::size_t* puiWritten)
{
    *puiWritten = 0;
    const E_PEER_WRITE eResult = fnWrite(pData, uiLen, puiWritten);
    if (eResult == ePeerFailed) {
        m_bFailed = true;
        return false;
    }
    // A success that took no bytes counts as blocked, or WriteRest would loop forever.
    if (eResult == ePeerBlocked || *puiWritten == 0) {
        m_bBlocked = true;
        m_llBlockedMS = llNowMS;
        return false;
    }
    return true;
}

int CAckConfirmer::WaitMS() const
{
    if (m_bFailed || (!m_bWaiting && m_strRest.empty())) {
        return -1;
    }
    const int64_t llNowMS = m_Alarm.NowMS();
    if (m_bBlocked) {
        // Blocked at 5000, this gives 70 at 5030, and 0 rather than a negative wait at 5130.
        return static_cast<int>(std::max<int64_t>(0, m_llBlockedMS + kMaxDelayMS - llNowMS));
    }
    if (!m_strRest.empty() || IsDue(llNowMS)) {
        return 0;
    }
    // Above 0 here, because IsDue has just found less than kMaxDelayMS gone by.
    return static_cast<int>(m_llFirstMS + kMaxDelayMS - llNowMS);
}
