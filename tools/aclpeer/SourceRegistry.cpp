/*
 * Keeps one source position in a small file in the spool directory, so that a later run can read
 * it back. The constructor opens the file and parses what it holds; Load then answers from memory,
 * and Save overwrites the record in place and refreshes that copy. A record has a fixed size, by
 * which Parse tells the current layout from the older one.
 */
#include "aclpeer/SourceRegistry.h"

#include "aclpeer/AckSpool.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

const int kNumbers = 9;
const std::size_t kNumberBytes = kNumbers * 21;  // 20-digit numbers, each with a blank or the line feed after it
const std::size_t kMarkBytes = 512;              // the numbers, then the name padded with blanks, a line feed
// 512 - 189 - 1 = 322 bytes.
const std::size_t kNameBytes = kMarkBytes - kNumberBytes - 1;
const std::size_t kOldMarkBytes = 5 * 21;  // an older aclpeer's: device, inode, head hash, offset, sequence

// The name as the mark keeps it: on one line, its end kept when it is too long.
std::string FittedName(const std::string& strName)
{
    // A 400-byte name becomes "..." and its last 319 bytes, 322 in all.
    std::string strFitted =
        strName.size() <= kNameBytes ? strName : "..." + strName.substr(strName.size() - kNameBytes + 3);
    for (char& c : strFitted) {
        c = c == '\n' ? '?' : c;
    }
    return strFitted;
}

}  // namespace

const std::size_t CSourceRegistry::kHeadBytes;
const uint64_t CSourceRegistry::kHashStart;

CSourceRegistry::CSourceRegistry(const CAckSpool& spool)
    : m_strPath(spool.Dir() + "/position"),
      m_fd(openat(spool.DirFd(), "position", O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600))
{
    if (m_fd < 0) {
        throw std::runtime_error("spool " + m_strPath + ": " + std::strerror(errno));
    }
    char sText[kMarkBytes + 1] = {};
    const ssize_t iRead = pread(m_fd, sText, kMarkBytes, 0);
    // An empty file, as one just created is, means no position yet and is no error.
    if (iRead == 0) {
        return;
    }
    if (iRead < 0 || !Parse(sText, static_cast<std::size_t>(iRead))) {
        // The destructor does not run when a constructor throws, so the descriptor is closed here.
        close(m_fd);
        throw std::runtime_error("spool " + m_strPath + ": is not a source position");
    }
    // The file's modification time tells when the loaded mark was written; Save does not update
    // this field.
    struct stat status {};
    fstat(m_fd, &status);
    m_llMarkedAtNS = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    m_bHasMark = true;
}

CSourceRegistry::~CSourceRegistry()
{
    close(m_fd);
}

// Fills m_mark directly, so after a false return it may be half written; the constructor then
// throws.
bool CSourceRegistry::Parse(const char* sText, std::size_t uiLen)
{
    T_SOURCE_MARK& mark = m_mark;
    if (uiLen == kOldMarkBytes) {
        mark.bHasTail = false;
        return sText[kOldMarkBytes - 1] == '\n' &&
               std::sscanf(sText, "%20" SCNu64 " %20" SCNu64 " %20" SCNu64 " %20" SCNu64 " %20" SCNu64, &mark.ullDevice,
                           &mark.ullInode, &mark.ullHeadHash, &mark.ullOffset, &mark.ullSeq) == 5;
    }
    if (uiLen != kMarkBytes || sText[kNumberBytes - 1] != '\n' || sText[kMarkBytes - 1] != '\n' ||
        std::sscanf(sText,
                    "%20" SCNu64 " %20" SCNu64 " %20" SCNu64 " %20" SCNu64 " %20" SCNu64 " %20" SCNu64 " %20" SCNu64
                    " %20" SCNu64 " %20" SCNu64,
                    &mark.ullDevice, &mark.ullInode, &mark.ullHeadHash, &mark.ullTailHash, &mark.ullOffset,
                    &mark.ullLine, &mark.ullSeq, &mark.ullSeen, &mark.ullSeenLines) != kNumbers) {
        return false;
    }
    mark.strName.assign(sText + kNumberBytes, kNameBytes);
    // Removes the padding, and with it any blanks the name itself ended in. For an all-blank field
    // npos + 1 is 0, which leaves an empty name.
    mark.strName.erase(mark.strName.find_last_not_of(' ') + 1);
    return true;
}

bool CSourceRegistry::Load(T_SOURCE_MARK& mark) const
{
    if (m_bHasMark) {
        mark = m_mark;
    }
    return m_bHasMark;
}

void CSourceRegistry::Save(const T_SOURCE_MARK& mark)
{
    char sText[kMarkBytes + 1];
    // The largest 64-bit number has 20 digits, so the numbers always fill exactly 189 bytes. The
    // extra byte takes the terminating zero, which the blanks then overwrite.
    std::snprintf(sText, kNumberBytes + 1,
                  "%020" PRIu64 " %020" PRIu64 " %020" PRIu64 " %020" PRIu64 " %020" PRIu64 " %020" PRIu64
                  " %020" PRIu64 " %020" PRIu64 " %020" PRIu64 "\n",
                  mark.ullDevice, mark.ullInode, mark.ullHeadHash, mark.ullTailHash, mark.ullOffset, mark.ullLine,
                  mark.ullSeq, mark.ullSeen, mark.ullSeenLines);
    const std::string strName = FittedName(mark.strName);
    std::memset(sText + kNumberBytes, ' ', kNameBytes);
    std::memcpy(sText + kNumberBytes, strName.data(), strName.size());
    sText[kMarkBytes - 1] = '\n';
    if (pwrite(m_fd, sText, kMarkBytes, 0) != static_cast<ssize_t>(kMarkBytes)) {
        throw std::runtime_error("spool " + m_strPath + ": " + std::strerror(errno ? errno : ENOSPC));
    }
    // Reached only after a full write. This copy holds the name uncut, whereas a later run reads
    // the fitted one.
    m_mark = mark;
    m_bHasMark = true;
}

// Passing an earlier result as ullHash continues the hash over further bytes; no bytes leave it
// unchanged. The cast keeps bytes from 0x80 up from being sign-extended.
uint64_t CSourceRegistry::HeadHash(const char* pBytes, std::size_t uiLen, uint64_t ullHash)
{
    for (std::size_t i = 0; i < uiLen; ++i) {
        ullHash = (ullHash ^ static_cast<unsigned char>(pBytes[i])) * 1099511628211ull;
    }
    return ullHash;
}
