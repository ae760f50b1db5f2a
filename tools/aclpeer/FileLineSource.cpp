#include "aclpeer/FileLineSource.h"

#include "aclpeer/AckSpool.h"
#include "aclpeer/SourceRegistry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

CFileLineSource::CFileLineSource(const std::string& strPath, bool bRepeat) : m_strPath(strPath), m_bRepeat(bRepeat)
{
    const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || fstat(fd, &status) != 0) {
        const std::string strReason = std::strerror(errno);
        if (fd >= 0) {
            close(fd);
        }
        throw std::runtime_error("cannot read " + strPath + ": " + strReason);
    }
    m_ullDevice = status.st_dev;
    m_ullInode = status.st_ino;
    char sBuffer[64 * 1024];
    ssize_t iRead = 0;
    for (;;) {
        iRead = read(fd, sBuffer, sizeof sBuffer);
        if (iRead < 0 && errno == EINTR) {
            continue;
        }
        if (iRead <= 0) {
            break;
        }
        m_strAll.append(sBuffer, static_cast<std::size_t>(iRead));
    }
    const std::string strReason = std::strerror(errno);
    close(fd);
    if (iRead < 0) {
        throw std::runtime_error("cannot read " + strPath + ": " + strReason);
    }
}

bool CFileLineSource::Next(std::string& strLine)
{
    if (m_uiNext >= m_strAll.size()) {
        if (!m_bRepeat || m_strAll.empty()) {
            return false;
        }
        m_uiNext = 0;
    }
    const std::size_t uiFeed = m_strAll.find('\n', m_uiNext);
    const std::size_t uiEnd = uiFeed == std::string::npos ? m_strAll.size() : uiFeed;
    strLine.assign(m_strAll, m_uiNext, uiEnd - m_uiNext);
    m_uiNext = std::min(uiEnd + 1, m_strAll.size());
    return true;
}

void CFileLineSource::Resume(CSourceRegistry& registry, const CAckSpool& spool)
{
    m_pRegistry = &registry;
    T_SOURCE_MARK mark;
    if (!registry.Load(mark)) {
        return;
    }
    if (IsMarked(mark)) {
        m_uiNext = static_cast<std::size_t>(mark.ullOffset);
        if (SkipSpooled(spool, mark.ullSeq)) {
            if (m_uiNext > 0) {
                std::fprintf(stderr, "aclpeer: %s goes on at byte %zu, where the spool's last run stopped\n",
                             m_strPath.c_str(), m_uiNext);
            }
            return;
        }
    }
    m_uiNext = 0;
    std::fprintf(stderr, "aclpeer: %s is not the file the spool's last run read, or it has changed before where that "
                         "run stopped (another file, a shorter one, other bytes): sending it from its start\n",
                 m_strPath.c_str());
}

bool CFileLineSource::IsMarked(const T_SOURCE_MARK& mark) const
{
    return mark.ullDevice == m_ullDevice && mark.ullInode == m_ullInode && mark.ullOffset <= m_strAll.size() &&
           mark.ullHeadHash == HeadHash(mark.ullOffset);
}

// A run killed between spooling lines and marking them left them in the spool but not in the mark.
bool CFileLineSource::SkipSpooled(const CAckSpool& spool, uint64_t ullMarkSeq)
{
    std::string strLine;
    for (const CAckSpool::T_RECORD& record : spool.Unconfirmed()) {
        if (record.ullSeq <= ullMarkSeq) {
            continue;
        }
        if (!Next(strLine) || strLine != record.strLine) {
            return false;
        }
    }
    return true;
}

void CFileLineSource::Spooled(uint64_t ullLastSeq)
{
    if (m_pRegistry == nullptr) {
        return;
    }
    T_SOURCE_MARK mark;
    mark.ullDevice = m_ullDevice;
    mark.ullInode = m_ullInode;
    mark.ullHeadHash = HeadHash(m_uiNext);
    mark.ullOffset = m_uiNext;
    mark.ullSeq = ullLastSeq;
    m_pRegistry->Save(mark);
}

uint64_t CFileLineSource::HeadHash(uint64_t ullOffset) const
{
    const std::size_t uiLen = static_cast<std::size_t>(std::min<uint64_t>(ullOffset, CSourceRegistry::kHeadBytes));
    return CSourceRegistry::HeadHash(m_strAll.data(), uiLen);
}
