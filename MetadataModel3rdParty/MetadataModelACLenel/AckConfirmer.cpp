#include "MetadataModel3rdParty/MetadataModelACLenel/AckConfirmer.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <utility>

#include "wire/LenelWire.h"

const unsigned int CAckConfirmer::kMaxUnconfirmedLines;
const int64_t CAckConfirmer::kMaxDelayMS;

CAckConfirmer::CAckConfirmer(FnClockMS fnNowMS)
    : m_fnNowMS(std::move(fnNowMS)), m_bWaiting(false), m_bNow(false), m_ullNewest(0), m_uiUnconfirmed(0),
      m_llFirstMS(0), m_bFailed(false), m_bBlocked(false), m_llBlockedMS(0), m_strRest()
{
}

int64_t CAckConfirmer::NowMS() const
{
    if (m_fnNowMS) {
        return m_fnNowMS();
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + static_cast<int32_t>(now.tv_nsec) / 1000000;
}

void CAckConfirmer::ConfirmNow(uint64_t ullSeq)
{
    m_ullNewest = ullSeq;
    m_bWaiting = true;
    m_bNow = true;
}

void CAckConfirmer::Delivered(uint64_t ullSeq)
{
    if (m_uiUnconfirmed == 0) {
        m_llFirstMS = NowMS();
    }
    ++m_uiUnconfirmed;
    m_ullNewest = ullSeq;
    m_bWaiting = true;
}

bool CAckConfirmer::IsDue(int64_t llNowMS) const
{
    return m_bNow || m_uiUnconfirmed >= kMaxUnconfirmedLines || llNowMS - m_llFirstMS >= kMaxDelayMS;
}

// A confirmation of which the socket took nothing is not begun: it stays waiting, and a newer one
// replaces it. The socket is tried again kMaxDelayMS later, not at every line.
void CAckConfirmer::Flush(const FnWrite& fnWrite)
{
    const int64_t llNowMS = NowMS();
    if (m_bFailed || (m_bBlocked && llNowMS - m_llBlockedMS < kMaxDelayMS)) {
        return;
    }
    m_bBlocked = false;
    WriteRest(fnWrite, llNowMS);
    if (!m_strRest.empty() || m_bBlocked || m_bFailed || !m_bWaiting || !IsDue(llNowMS)) {
        return;
    }
    char sLine[32];
    const int iLen = std::snprintf(sLine, sizeof(sLine), "%s%llu\n", LenelWire::kAckWord,
                                   static_cast<unsigned long long>(m_ullNewest));
    std::size_t uiWritten = 0;
    if (!TryWrite(fnWrite, sLine, static_cast<std::size_t>(iLen), llNowMS, &uiWritten)) {
        return;
    }
    m_bWaiting = false;
    m_bNow = false;
    m_uiUnconfirmed = 0;
    m_strRest.assign(sLine + uiWritten, static_cast<std::size_t>(iLen) - uiWritten);
    WriteRest(fnWrite, llNowMS);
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
    const int64_t llNowMS = NowMS();
    if (m_bBlocked) {
        return static_cast<int>(std::max<int64_t>(0, m_llBlockedMS + kMaxDelayMS - llNowMS));
    }
    if (!m_strRest.empty() || IsDue(llNowMS)) {
        return 0;
    }
    return static_cast<int>(m_llFirstMS + kMaxDelayMS - llNowMS);
}
