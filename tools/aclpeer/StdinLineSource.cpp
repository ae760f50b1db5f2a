#include "aclpeer/StdinLineSource.h"

#include "aclpeer/AckSpool.h"
#include "aclpeer/SourceRegistry.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

// As much as a pipe may hold without privileges on a default system, and what every pipe holds.
const int kPipeBytes = 1024 * 1024;
const std::size_t kLeastPipeBytes = 64 * 1024;

std::size_t PipeBytes(int fd)
{
    fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
    const int iBytes = fcntl(fd, F_GETPIPE_SZ);
    return iBytes > 0 ? static_cast<std::size_t>(iBytes) : kLeastPipeBytes;
}

}  // namespace

CStdinLineSource::CStdinLineSource(int iFd) : m_iFd(iFd)
{
    struct stat status {};
    if (fstat(iFd, &status) != 0 || !S_ISFIFO(status.st_mode)) {
        return;
    }
    if (pipe2(m_aiPeek, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::runtime_error(std::string("cannot make a pipe to look at standard input: ") + std::strerror(errno));
    }
    m_uiPeekBytes = std::min(PipeBytes(iFd), PipeBytes(m_aiPeek[1]));
    m_ullDevice = status.st_dev;
    m_ullInode = status.st_ino;
}

CStdinLineSource::~CStdinLineSource()
{
    for (int fd : m_aiPeek) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

bool CStdinLineSource::IsEnded() const
{
    return m_bEnded && m_uiHanded >= m_strPeeked.size() && m_strCarried.empty();
}

bool CStdinLineSource::Next(std::string& strLine)
{
    if (m_aiPeek[0] < 0) {
        return NextByteByByte(strLine);
    }
    if (TakePeekedLine(strLine)) {
        return true;
    }
    // Looking again before the lines handed out are taken would see them again.
    if (m_uiHanded > 0 || !Peek()) {
        return false;
    }
    if (TakePeekedLine(strLine)) {
        return true;
    }
    if (m_strPeeked.size() >= m_uiPeekBytes) {
        // A full pipe without a line feed: its writer waits for room, so the line is taken in parts.
        Take(m_strPeeked.size());
        m_strCarried += m_strPeeked;
        m_strPeeked.clear();
    }
    return false;
}

bool CStdinLineSource::TakePeekedLine(std::string& strLine)
{
    const std::size_t uiFeed = m_strPeeked.find('\n', m_uiHanded);
    const bool bLast = uiFeed == std::string::npos && (m_bComplete || m_bEnded) &&
                       (m_uiHanded < m_strPeeked.size() || !m_strCarried.empty());
    if (uiFeed == std::string::npos && !bLast) {
        return false;
    }
    const std::size_t uiEnd = bLast ? m_strPeeked.size() : uiFeed;
    strLine = m_strCarried;
    strLine.append(m_strPeeked, m_uiHanded, uiEnd - m_uiHanded);
    m_strCarried.clear();
    m_uiHanded = bLast ? uiEnd : uiEnd + 1;
    return true;
}

bool CStdinLineSource::Peek()
{
    pollfd entry{m_iFd, POLLIN, 0};
    if (poll(&entry, 1, 0) <= 0) {
        return false;
    }
    const ssize_t iCopied = tee(m_iFd, m_aiPeek[1], m_uiPeekBytes, SPLICE_F_NONBLOCK);
    if (iCopied <= 0) {
        // Nothing to copy while the socket said readable: the writer has gone.
        m_bEnded = iCopied == 0 || (errno != EAGAIN && errno != EINTR);
        return false;
    }
    m_strPeeked.resize(static_cast<std::size_t>(iCopied));
    std::size_t uiRead = 0;
    while (uiRead < m_strPeeked.size()) {
        const ssize_t iRead = read(m_aiPeek[0], &m_strPeeked[uiRead], m_strPeeked.size() - uiRead);
        if (iRead <= 0 && errno != EINTR) {
            throw std::runtime_error(std::string("cannot look at standard input: ") + std::strerror(errno));
        }
        uiRead += static_cast<std::size_t>(std::max<ssize_t>(iRead, 0));
    }
    m_bComplete = (entry.revents & POLLHUP) != 0 && m_strPeeked.size() < m_uiPeekBytes;
    return true;
}

void CStdinLineSource::Take(std::size_t uiBytes)
{
    char sBuffer[64 * 1024];
    while (uiBytes > 0) {
        const ssize_t iRead = read(m_iFd, sBuffer, std::min(uiBytes, sizeof sBuffer));
        if (iRead <= 0 && errno != EINTR) {
            throw std::runtime_error(std::string("cannot read standard input: ") + std::strerror(errno));
        }
        uiBytes -= static_cast<std::size_t>(std::max<ssize_t>(iRead, 0));
        m_ullTaken += static_cast<std::size_t>(std::max<ssize_t>(iRead, 0));
    }
}

void CStdinLineSource::Spooled(uint64_t ullLastSeq)
{
    if (m_aiPeek[0] < 0 || m_uiHanded == 0) {
        return;
    }
    Take(m_uiHanded);
    m_strPeeked.erase(0, m_uiHanded);
    m_uiHanded = 0;
    if (m_pRegistry != nullptr) {
        T_SOURCE_MARK mark;
        mark.ullDevice = m_ullDevice;
        mark.ullInode = m_ullInode;
        mark.ullOffset = m_ullTaken;
        mark.ullSeq = ullLastSeq;
        m_pRegistry->Save(mark);
    }
}

// The spooled lines are at the pipe's head only when the kill came before they were taken; lines
// the export wrote after them that repeat them byte for byte would be taken for them.
void CStdinLineSource::Resume(CSourceRegistry& registry, const CAckSpool& spool)
{
    m_pRegistry = &registry;
    T_SOURCE_MARK mark;
    if (m_aiPeek[0] < 0 || !registry.Load(mark) || mark.ullDevice != m_ullDevice || mark.ullInode != m_ullInode) {
        return;
    }
    std::string strSpooled;
    for (const CAckSpool::T_RECORD& record : spool.Unconfirmed()) {
        if (record.ullSeq > mark.ullSeq) {
            strSpooled += record.strLine + "\n";
        }
    }
    if (strSpooled.empty() || !Peek() || m_strPeeked.compare(0, strSpooled.size(), strSpooled) != 0) {
        return;
    }
    m_uiHanded = strSpooled.size();
    Spooled(spool.Unconfirmed().back().ullSeq);
    std::fprintf(stderr, "aclpeer: took from standard input the %zu byte(s) the spool's last run had spooled\n",
                 strSpooled.size());
}

bool CStdinLineSource::NextByteByByte(std::string& strLine)
{
    while (!m_bEnded) {
        pollfd entry{m_iFd, POLLIN, 0};
        if (poll(&entry, 1, 0) <= 0) {
            return false;
        }
        char cByte = 0;
        const ssize_t iRead = read(m_iFd, &cByte, 1);
        if (iRead < 0 && errno == EINTR) {
            continue;
        }
        if (iRead <= 0) {
            m_bEnded = true;
            break;
        }
        if (cByte == '\n') {
            strLine.swap(m_strCarried);
            m_strCarried.clear();
            return true;
        }
        m_strCarried += cByte;
    }
    if (m_strCarried.empty()) {
        return false;
    }
    strLine.swap(m_strCarried);
    m_strCarried.clear();
    return true;
}
