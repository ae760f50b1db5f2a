/*
 * Keeps two records of what the receiver reports: the lines alone, and lines mixed with up and
 * down markers in the order they were recorded. The callbacks all end in Record, which appends and
 * notifies under the mutex that guards every record. The wait methods test their counts under that
 * same mutex, and the getters return copies.
 */
#include "tests/receiver/RecordingSink.h"

void CRecordingSink::OnPeerLine(const char* sLine, std::size_t uiLen)
{
    {
        // The lock must end with this block: Record takes the same non-recursive mutex and would
        // deadlock.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bAllZeroTerminated = m_bAllZeroTerminated && sLine[uiLen] == '\0';
    }
    Record(std::string(sLine, uiLen), true);
}

void CRecordingSink::OnPeerUp()
{
    Record(kPeerUp, false);
}

void CRecordingSink::OnPeerDown()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Counted before Record notifies, so a waiter woken by that notification sees the new
        // count.
        ++m_uiPeerDowns;
    }
    Record(kPeerDown, false);
}

void CRecordingSink::Record(const std::string& strCall, bool bLine)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (bLine) {
        m_vLines.push_back(strCall);
    }
    m_vCalls.push_back(strCall);
    m_cvCall.notify_all();
}

bool CRecordingSink::WaitForLines(std::size_t uiCount, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cvCall.wait_for(lock, timeout, [&] { return m_vLines.size() >= uiCount; });
}

bool CRecordingSink::WaitForPeerDowns(std::size_t uiCount, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cvCall.wait_for(lock, timeout, [&] { return m_uiPeerDowns >= uiCount; });
}

std::vector<std::string> CRecordingSink::Lines()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vLines;
}

std::vector<std::string> CRecordingSink::Calls()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vCalls;
}

bool CRecordingSink::AllZeroTerminated()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bAllZeroTerminated;
}
