#include "aclpeer/AckSpool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <stdexcept>

#include "wire/LenelWire.h"

namespace {

const unsigned long long kMinCompactBytes = 1024 * 1024;

bool WriteAll(int fd, const std::string& strData)
{
    std::size_t uiDone = 0;
    while (uiDone < strData.size()) {
        const ssize_t iWritten = write(fd, strData.data() + uiDone, strData.size() - uiDone);
        if (iWritten < 0 && errno == EINTR) {
            continue;
        }
        if (iWritten <= 0) {
            return false;
        }
        uiDone += static_cast<std::size_t>(iWritten);
    }
    return true;
}

// The whole of a small file in the folder; false when there is none. A symbolic link is refused.
bool ReadFileAt(int iDirFd, const char* sName, std::string& strAll)
{
    const int fd = openat(iDirFd, sName, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    strAll.clear();
    char sBuffer[64 * 1024];
    for (;;) {
        const ssize_t iRead = read(fd, sBuffer, sizeof sBuffer);
        if (iRead < 0 && errno == EINTR) {
            continue;
        }
        if (iRead <= 0) {
            const int iError = iRead < 0 ? errno : 0;
            close(fd);
            errno = iError;
            return iRead == 0;
        }
        strAll.append(sBuffer, static_cast<std::size_t>(iRead));
    }
}

// A sequence of decimal digits that fills the text up to its first blank or end.
bool ParseSequence(const std::string& strText, std::size_t uiEnd, uint64_t& ullSeq)
{
    if (uiEnd == 0 || uiEnd > 20) {
        return false;
    }
    const std::string strDigits = strText.substr(0, uiEnd);
    char* pEnd = nullptr;
    errno = 0;
    ullSeq = std::strtoull(strDigits.c_str(), &pEnd, 10);
    return errno == 0 && *pEnd == '\0' && strDigits[0] >= '0' && strDigits[0] <= '9';
}

std::string NewStreamName()
{
    char sHost[64] = {};
    gethostname(sHost, sizeof(sHost) - 1);
    std::string strName = "aclpeer-";
    for (const char* p = sHost; *p != '\0' && strName.size() < 40; ++p) {
        const bool bUsable = (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') ||
                             *p == '-' || *p == '.';
        strName += bUsable ? *p : '-';
    }
    std::random_device random;
    char sSuffix[24];
    std::snprintf(sSuffix, sizeof(sSuffix), "-%08x%08x", random(), random());
    return strName + sSuffix;
}

// 128 random bits: no other spool's state, a copied name's either, comes by the same.
std::string NewIncarnation()
{
    std::random_device random;
    char sText[40];
    std::snprintf(sText, sizeof(sText), "%08x%08x%08x%08x", random(), random(), random(), random());
    return sText;
}

// The first line of a small file, without its line ending.
std::string FirstLine(const std::string& strText)
{
    return strText.substr(0, strText.find_first_of("\r\n"));
}

}  // namespace

const unsigned long long CAckSpool::kDefaultMaxBytes;

CAckSpool::CAckSpool(const std::string& strDir, unsigned long long ullMaxBytes)
    : m_strDir(strDir), m_ullMaxBytes(ullMaxBytes)
{
    if (mkdir(strDir.c_str(), 0700) != 0 && errno != EEXIST) {
        Fail(strDir, std::strerror(errno));
    }
    OpenFolder();
    Lock();
    LoadName();
    LoadIncarnation(LoadConfirmed());
    LoadLines();
}

CAckSpool::CDescriptor::~CDescriptor()
{
    Reset(-1);
}

void CAckSpool::CDescriptor::Reset(int iFd)
{
    if (m_iFd >= 0) {
        close(m_iFd);
    }
    m_iFd = iFd;
}

std::string CAckSpool::PathOf(const char* sName) const
{
    return m_strDir + "/" + sName;
}

// Another user who can write the folder could put a link there to a file of ours (or root's)
// that the spool would then overwrite: the folder must be this user's alone.
void CAckSpool::OpenFolder()
{
    m_dirFd.Reset(open(m_strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat status {};
    if (m_dirFd.Get() < 0 || fstat(m_dirFd.Get(), &status) != 0) {
        Fail(m_strDir, std::strerror(errno));
    }
    char sMode[8];
    std::snprintf(sMode, sizeof sMode, "%04o", static_cast<unsigned>(status.st_mode & 07777));
    if (status.st_uid != geteuid()) {
        Fail(m_strDir, "belongs to user " + std::to_string(status.st_uid) + ", not to this one (" +
                           std::to_string(geteuid()) + "): a spool's folder must be its sender's own");
    }
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        Fail(m_strDir, std::string("can be written by ") +
                           ((status.st_mode & S_IWOTH) != 0 ? "every user" : "its group") + " (mode " + sMode +
                           "): a spool's folder must be its sender's own (chmod go-w)");
    }
}

// Every file of the spool is opened in its folder, never through a symbolic link.
int CAckSpool::OpenAt(const char* sName, int iFlags) const
{
    return openat(m_dirFd.Get(), sName, iFlags | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// A new file under sName: whatever a killed run left there (a file, or a planted link) goes first.
int CAckSpool::CreateAt(const char* sName, int iFlags) const
{
    if (unlinkat(m_dirFd.Get(), sName, 0) != 0 && errno != ENOENT) {
        return -1;
    }
    return OpenAt(sName, iFlags | O_CREAT | O_EXCL);
}

void CAckSpool::Fail(const std::string& strFile, const std::string& strWhat) const
{
    throw std::runtime_error("spool " + strFile + ": " + strWhat);
}

// Two senders on one spool would number lines twice and remove each other's records.
void CAckSpool::Lock()
{
    const std::string strPath = PathOf("lock");
    m_lockFd.Reset(OpenAt("lock", O_RDWR | O_CREAT));
    if (m_lockFd.Get() < 0) {
        Fail(strPath, std::strerror(errno));
    }
    if (flock(m_lockFd.Get(), LOCK_EX | LOCK_NB) != 0) {
        Fail(m_strDir, "in use by another aclpeer");
    }
}

void CAckSpool::LoadName()
{
    const std::string strPath = PathOf("stream");
    std::string strName;
    if (ReadFileAt(m_dirFd.Get(), "stream", strName)) {
        m_strName = FirstLine(strName);
        if (m_strName.empty()) {
            Fail(strPath, "holds no stream name");
        }
        return;
    }
    if (errno != ENOENT) {
        Fail(strPath, std::strerror(errno));
    }
    m_strName = NewStreamName();
    WriteOnce("stream", m_strName + "\n");
}

// Written to a new file renamed into place, synced: the file is whole or absent.
void CAckSpool::WriteOnce(const char* sName, const std::string& strText) const
{
    const std::string strTemporary = std::string(sName) + ".new";
    const int fd = CreateAt(strTemporary.c_str(), O_WRONLY);
    const bool bWritten = fd >= 0 && WriteAll(fd, strText) && fsync(fd) == 0;
    if (fd >= 0) {
        close(fd);
    }
    if (!bWritten || renameat(m_dirFd.Get(), strTemporary.c_str(), m_dirFd.Get(), sName) != 0) {
        Fail(PathOf(sName), std::strerror(errno));
    }
}

// A spool without its state (a new folder, or one whose state was removed) gets a new
// incarnation, so the host starts the stream afresh instead of skipping its lines as replays.
void CAckSpool::LoadIncarnation(bool bKnownState)
{
    const std::string strPath = PathOf("incarnation");
    std::string strText;
    if (bKnownState && ReadFileAt(m_dirFd.Get(), "incarnation", strText)) {
        m_strIncarnation = FirstLine(strText);
        if (!LenelWire::IsIncarnation(m_strIncarnation.data(), m_strIncarnation.size())) {
            Fail(strPath, "is not 1 to " + std::to_string(LenelWire::kMaxIncarnationLength) + " letters or digits");
        }
        return;
    }
    if (bKnownState && errno != ENOENT) {
        Fail(strPath, std::strerror(errno));
    }
    m_strIncarnation = NewIncarnation();
    WriteOnce("incarnation", m_strIncarnation + "\n");
}

void CAckSpool::StartAfresh()
{
    m_strIncarnation = NewIncarnation();
    WriteOnce("incarnation", m_strIncarnation + "\n");
}

bool CAckSpool::LoadConfirmed()
{
    const std::string strPath = PathOf("confirmed");
    const bool bKnownState = faccessat(m_dirFd.Get(), "confirmed", F_OK, AT_SYMLINK_NOFOLLOW) == 0;
    m_confirmedFd.Reset(OpenAt("confirmed", O_RDWR | O_CREAT));
    std::string strText;
    if (m_confirmedFd.Get() < 0 || !ReadFileAt(m_dirFd.Get(), "confirmed", strText)) {
        Fail(strPath, std::strerror(errno));
    }
    const std::size_t uiEnd = strText.find('\n');
    if (!strText.empty() && (uiEnd == std::string::npos || !ParseSequence(strText, uiEnd, m_ullConfirmed))) {
        Fail(strPath, "is not a sequence number");
    }
    m_ullNextSeq = m_ullConfirmed + 1;
    return bKnownState;
}

// Reads the records above the confirmed sequence; a last record without its line feed is cut off.
void CAckSpool::LoadLines()
{
    const std::string strPath = PathOf("lines");
    m_linesFd.Reset(OpenAt("lines", O_RDWR | O_CREAT | O_APPEND));
    std::string strAll;
    if (m_linesFd.Get() < 0 || !ReadFileAt(m_dirFd.Get(), "lines", strAll)) {
        Fail(strPath, std::strerror(errno));
    }
    std::size_t uiStart = 0;
    for (;;) {
        const std::size_t uiEnd = strAll.find('\n', uiStart);
        if (uiEnd == std::string::npos) {
            break;
        }
        const std::string strRecord = strAll.substr(uiStart, uiEnd - uiStart);
        const std::size_t uiBlank = strRecord.find(' ');
        uint64_t ullSeq = 0;
        if (uiBlank == std::string::npos || !ParseSequence(strRecord, uiBlank, ullSeq)) {
            Fail(strPath, "record at byte " + std::to_string(uiStart) + " is not \"<sequence> <line>\"");
        }
        if (ullSeq > m_ullConfirmed) {
            if (ullSeq < m_ullNextSeq) {
                Fail(strPath, "record at byte " + std::to_string(uiStart) + " is out of order");
            }
            m_dqRecords.push_back(T_RECORD{ullSeq, strRecord.substr(uiBlank + 1)});
            m_ullBytes += strRecord.size() + 1;
            m_ullNextSeq = ullSeq + 1;
        }
        uiStart = uiEnd + 1;
    }
    if (uiStart < strAll.size() && ftruncate(m_linesFd.Get(), static_cast<off_t>(uiStart)) != 0) {
        Fail(strPath, std::strerror(errno));
    }
    m_ullFileBytes = uiStart;
}

std::string CAckSpool::Format(const T_RECORD& record)
{
    return std::to_string(record.ullSeq) + " " + record.strLine + "\n";
}

bool CAckSpool::Append(const std::string& strLine)
{
    if (IsFull()) {
        return false;
    }
    T_RECORD record{m_ullNextSeq, strLine};
    const std::string strRecord = Format(record);
    if (!WriteAll(m_linesFd.Get(), strRecord)) {
        Fail(PathOf("lines"), std::strerror(errno));
    }
    m_dqRecords.push_back(std::move(record));
    ++m_ullNextSeq;
    m_ullBytes += strRecord.size();
    m_ullFileBytes += strRecord.size();
    return true;
}

void CAckSpool::Confirm(uint64_t ullSeq)
{
    if (ullSeq <= m_ullConfirmed) {
        return;
    }
    m_ullConfirmed = ullSeq;
    while (!m_dqRecords.empty() && m_dqRecords.front().ullSeq <= ullSeq) {
        m_ullBytes -= Format(m_dqRecords.front()).size();
        m_dqRecords.pop_front();
    }
    WriteConfirmed();
    if (m_ullFileBytes >= kMinCompactBytes && m_ullFileBytes - m_ullBytes > m_ullFileBytes / 2) {
        Compact();
    }
}

// One fixed-size write at the file's start: a reader never sees half of two numbers.
void CAckSpool::WriteConfirmed()
{
    char sText[32];
    const int iLen = std::snprintf(sText, sizeof(sText), "%020llu\n", static_cast<unsigned long long>(m_ullConfirmed));
    if (pwrite(m_confirmedFd.Get(), sText, static_cast<std::size_t>(iLen), 0) != iLen) {
        Fail(PathOf("confirmed"), std::strerror(errno));
    }
}

// Writes the unconfirmed records into a new file that replaces "lines" in one rename.
void CAckSpool::Compact()
{
    const std::string strTemporary = PathOf("lines.new");
    const int fd = CreateAt("lines.new", O_RDWR | O_APPEND);
    if (fd < 0) {
        Fail(strTemporary, std::strerror(errno));
    }
    std::string strAll;
    for (const T_RECORD& record : m_dqRecords) {
        strAll += Format(record);
    }
    if (!WriteAll(fd, strAll) || renameat(m_dirFd.Get(), "lines.new", m_dirFd.Get(), "lines") != 0) {
        close(fd);
        Fail(strTemporary, std::strerror(errno));
    }
    m_linesFd.Reset(fd);
    m_ullFileBytes = strAll.size();
}
