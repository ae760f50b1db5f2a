#include "aclpeer/SourceRegistry.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace {

const int kMarkBytes = 5 * 21;  // five 20-digit numbers, each with a blank or the line feed after it

}  // namespace

const std::size_t CSourceRegistry::kHeadBytes;

CSourceRegistry::CSourceRegistry(const std::string& strDir)
    : m_strPath(strDir + "/position"), m_fd(open(m_strPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
{
    if (m_fd < 0) {
        throw std::runtime_error("spool " + m_strPath + ": " + std::strerror(errno));
    }
    char sText[kMarkBytes + 1] = {};
    const ssize_t iRead = pread(m_fd, sText, kMarkBytes, 0);
    if (iRead == 0) {
        return;
    }
    T_SOURCE_MARK& mark = m_mark;
    if (iRead != kMarkBytes || sText[kMarkBytes - 1] != '\n' ||
        std::sscanf(sText, "%20" SCNu64 " %20" SCNu64 " %20" SCNu64 " %20" SCNu64 " %20" SCNu64, &mark.ullDevice,
                    &mark.ullInode, &mark.ullHeadHash, &mark.ullOffset, &mark.ullSeq) != 5) {
        close(m_fd);
        throw std::runtime_error("spool " + m_strPath + ": is not a source position");
    }
    m_bHasMark = true;
}

CSourceRegistry::~CSourceRegistry()
{
    close(m_fd);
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
    std::snprintf(sText, sizeof sText, "%020" PRIu64 " %020" PRIu64 " %020" PRIu64 " %020" PRIu64 " %020" PRIu64 "\n",
                  mark.ullDevice, mark.ullInode, mark.ullHeadHash, mark.ullOffset, mark.ullSeq);
    if (pwrite(m_fd, sText, kMarkBytes, 0) != kMarkBytes) {
        throw std::runtime_error("spool " + m_strPath + ": " + std::strerror(errno));
    }
    m_mark = mark;
    m_bHasMark = true;
}

uint64_t CSourceRegistry::HeadHash(const char* pBytes, std::size_t uiLen)
{
    uint64_t ullHash = 14695981039346656037ull;
    for (std::size_t i = 0; i < uiLen; ++i) {
        ullHash = (ullHash ^ static_cast<unsigned char>(pBytes[i])) * 1099511628211ull;
    }
    return ullHash;
}
