#include "aclpeer/StdinLineSource.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace {

const std::size_t READ_BYTES = 64 * 1024;

}  // namespace

bool CStdinLineSource::Next(std::string& strLine)
{
    if (TakeLine(strLine)) {
        return true;
    }
    // Only what is there already: poll first, since the descriptor is shared and stays blocking.
    while (!m_bEnded) {
        pollfd entry{m_iFd, POLLIN, 0};
        if (poll(&entry, 1, 0) <= 0) {
            return false;
        }
        char sBuffer[READ_BYTES];
        const ssize_t iRead = read(m_iFd, sBuffer, sizeof sBuffer);
        if (iRead < 0 && errno == EINTR) {
            continue;
        }
        if (iRead <= 0) {
            m_bEnded = true;
            break;
        }
        m_strBuffer.erase(0, m_uiStart);
        m_uiStart = 0;
        m_strBuffer.append(sBuffer, static_cast<std::size_t>(iRead));
        if (TakeLine(strLine)) {
            return true;
        }
    }
    if (m_uiStart >= m_strBuffer.size()) {
        return false;
    }
    strLine.assign(m_strBuffer, m_uiStart, std::string::npos);
    m_strBuffer.clear();
    m_uiStart = 0;
    return true;
}

bool CStdinLineSource::TakeLine(std::string& strLine)
{
    const std::size_t uiFeed = m_strBuffer.find('\n', m_uiStart);
    if (uiFeed == std::string::npos) {
        return false;
    }
    strLine.assign(m_strBuffer, m_uiStart, uiFeed - m_uiStart);
    m_uiStart = uiFeed + 1;
    return true;
}
