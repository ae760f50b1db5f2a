/*
 * Stores a copy of each line passed to DistributeMetadata under one mutex and wakes waiters, so a
 * test thread can wait for a number of lines and then take a snapshot.
 */
#include "tests/receiver/RecordingModel.h"

bool CRecordingModel::WaitForLines(std::size_t uiCount, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_cvLine.wait_for(lock, timeout, [&] { return m_vLines.size() >= uiCount; });
}

std::vector<std::string> CRecordingModel::Lines()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_vLines;
}

bool CRecordingModel::AllZeroTerminated()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bAllZeroTerminated;
}

void CRecordingModel::DistributeMetadata(const char* sMetadata, int iMetadataLen)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_vLines.emplace_back(sMetadata, static_cast<std::size_t>(iMetadataLen));
    // Reads the byte just behind the line, so the caller's buffer must be readable for
    // iMetadataLen + 1 bytes.
    m_bAllZeroTerminated = m_bAllZeroTerminated && sMetadata[iMetadataLen] == '\0';
    m_cvLine.notify_all();
}
