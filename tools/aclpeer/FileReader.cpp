/*
 * Hands out a regular file's lines from one buffer and describes how far it got, so that reading
 * can go on from there. NextLine searches the buffer and has ReadBlock refill it when no line feed
 * is left; Seek and Restart empty it and move the position. Mark records the position with hashes
 * of bytes before it, which HoldsBytesOf compares later. Reads name their own offset, so hashing
 * never moves the line position.
 */
#include "aclpeer/FileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>

const std::size_t CFileReader::kBlockBytes;

namespace {

int64_t NowNS()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}  // namespace

CFileReader::CFileReader(const std::string& strPath)
    : m_strPath(strPath), m_fd(open(strPath.c_str(), O_RDONLY | O_CLOEXEC))
{
    struct stat status {};
    if (m_fd < 0 || fstat(m_fd, &status) != 0) {
        // Taken before close, which may set errno itself.
        const std::string strReason = std::strerror(errno);
        if (m_fd >= 0) {
            close(m_fd);
        }
        throw std::runtime_error("cannot read " + strPath + ": " + strReason);
    }
    if (!S_ISREG(status.st_mode)) {
        // A constructor that throws runs no destructor, so the descriptor is closed here.
        close(m_fd);
        throw std::runtime_error("cannot read " + strPath + ": is no regular file");
    }
    m_ullDevice = status.st_dev;
    m_ullInode = status.st_ino;
    m_llOpenedNS = NowNS();
}

CFileReader::~CFileReader()
{
    close(m_fd);
}

bool CFileReader::NextLine(std::string& strLine, bool bTakeLast)
{
    for (;;) {
        const char* pFeed =
            static_cast<const char*>(std::memchr(m_strBuffer.data() + m_uiScan, '\n', m_strBuffer.size() - m_uiScan));
        if (pFeed != nullptr) {
            const std::size_t uiFeed = static_cast<std::size_t>(pFeed - m_strBuffer.data());
            strLine.assign(m_strBuffer, m_uiStart, uiFeed - m_uiStart);
            m_uiStart = m_uiScan = uiFeed + 1;
            ++m_ullLine;
            return true;
        }
        // The whole buffer counts as searched, so a line longer than a block is not searched from
        // its start again with each block.
        m_uiScan = m_strBuffer.size();
        if (!ReadBlock()) {
            break;
        }
    }
    // An unfinished line stays in the buffer with m_uiStart unmoved: when "ab" is read and "c"
    // with a line feed is appended, a later call hands out "abc".
    if (!bTakeLast || m_uiStart == m_strBuffer.size()) {
        return false;
    }
    strLine.assign(m_strBuffer, m_uiStart, std::string::npos);
    m_uiStart = m_uiScan = m_strBuffer.size();
    ++m_ullLine;
    return true;
}

// Drops what was handed out before it reads on, so the buffer holds a block and a line at most.
bool CFileReader::ReadBlock()
{
    // With the buffer at 1000, 40 bytes handed out and 50 searched, this gives 1040, 0 and 10;
    // Offset() is 1040 before and after.
    if (m_uiStart > 0) {
        m_strBuffer.erase(0, m_uiStart);
        m_ullBufferAt += m_uiStart;
        m_uiScan -= m_uiStart;
        m_uiStart = 0;
    }
    const std::size_t uiHad = m_strBuffer.size();
    m_strBuffer.resize(uiHad + kBlockBytes);
    ssize_t iRead = 0;
    do {
        iRead = pread(m_fd, &m_strBuffer[uiHad], kBlockBytes, static_cast<off_t>(m_ullBufferAt + uiHad));
    } while (iRead < 0 && errno == EINTR);
    // Cuts off the unread filler before the throw below, since ReadBytes() takes the buffer's size
    // for bytes read.
    m_strBuffer.resize(uiHad + static_cast<std::size_t>(std::max<ssize_t>(iRead, 0)));
    if (iRead < 0) {
        throw std::runtime_error("cannot read " + m_strPath + ": " + std::strerror(errno));
    }
    return iRead > 0;
}

void CFileReader::Seek(uint64_t ullOffset, uint64_t ullLine)
{
    // ullOffset has to be a line's start, or the next line handed out is only the rest of one.
    m_strBuffer.clear();
    m_ullBufferAt = ullOffset;
    m_uiStart = m_uiScan = 0;
    m_ullLine = ullLine;
}

std::string CFileReader::AbsoluteName(const std::string& strPath)
{
    char sDir[4096];
    if (strPath.empty() || strPath[0] == '/' || getcwd(sDir, sizeof sDir) == nullptr) {
        return strPath;
    }
    return std::string(sDir) + "/" + (strPath.compare(0, 2, "./") == 0 ? strPath.substr(2) : strPath);
}

void CFileReader::Restart()
{
    Seek(0, 0);
    m_llOpenedNS = NowNS();
}

uint64_t CFileReader::Size() const
{
    struct stat status {};
    return fstat(m_fd, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
}

T_SOURCE_MARK CFileReader::Mark(uint64_t ullSeq) const
{
    T_SOURCE_MARK mark;
    mark.ullDevice = m_ullDevice;
    mark.ullInode = m_ullInode;
    mark.ullOffset = Offset();
    mark.ullLine = m_ullLine;
    mark.ullSeq = ullSeq;
    mark.ullSeen = ReadBytes();
    mark.ullSeenLines = static_cast<uint64_t>(
        std::count(m_strBuffer.begin() + static_cast<std::ptrdiff_t>(m_uiStart), m_strBuffer.end(), '\n'));
    mark.strName = AbsoluteName(m_strPath);
    // Up to kHeadBytes both hashes cover the same bytes, from 0 to the offset; beyond that the
    // tail is the last kHeadBytes before the offset.
    const std::size_t uiLen = static_cast<std::size_t>(std::min<uint64_t>(mark.ullOffset, CSourceRegistry::kHeadBytes));
    HashAt(0, uiLen, mark.ullHeadHash);
    HashAt(mark.ullOffset - uiLen, uiLen, mark.ullTailHash);
    return mark;
}

bool CFileReader::HoldsBytesOf(const T_SOURCE_MARK& mark) const
{
    // Has to be the length Mark used, or equal bytes would give different hashes.
    const std::size_t uiLen = static_cast<std::size_t>(std::min<uint64_t>(mark.ullOffset, CSourceRegistry::kHeadBytes));
    uint64_t ullHead = 0;
    uint64_t ullTail = 0;
    return mark.ullOffset <= Size() && HashAt(0, uiLen, ullHead) && ullHead == mark.ullHeadHash &&
           (!mark.bHasTail || (HashAt(mark.ullOffset - uiLen, uiLen, ullTail) && ullTail == mark.ullTailHash));
}

bool CFileReader::HashAt(uint64_t ullAt, std::size_t uiLen, uint64_t& ullHash) const
{
    char sBytes[CSourceRegistry::kHeadBytes];
    std::size_t uiDone = 0;
    while (uiDone < uiLen) {
        const ssize_t iRead = pread(m_fd, sBytes + uiDone, uiLen - uiDone, static_cast<off_t>(ullAt + uiDone));
        if (iRead < 0 && errno == EINTR) {
            continue;
        }
        // Zero is the end of the file: too few bytes give no hash, and ullHash stays as it was.
        if (iRead <= 0) {
            return false;
        }
        uiDone += static_cast<std::size_t>(iRead);
    }
    ullHash = CSourceRegistry::HeadHash(sBytes, uiLen);
    return true;
}
