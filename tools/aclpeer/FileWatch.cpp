#include "aclpeer/FileWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace {

const std::chrono::seconds kLongestUnseen(1);
const int kMaxReads = 8;
const uint32_t kEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                         IN_DELETE_SELF | IN_MOVE_SELF;

}  // namespace

CFileWatch::CFileWatch(const std::string& strPath)
    : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_tLastChange(Clock::now())
{
    const std::size_t uiSlash = strPath.rfind('/');
    const std::string strDir = uiSlash == std::string::npos ? "." : strPath.substr(0, uiSlash + 1);
    m_strName = uiSlash == std::string::npos ? strPath : strPath.substr(uiSlash + 1);
    if (m_fd >= 0 && inotify_add_watch(m_fd, strDir.c_str(), kEvents) < 0) {
        close(m_fd);
        m_fd = -1;
    }
}

CFileWatch::~CFileWatch()
{
    if (m_fd >= 0) {
        close(m_fd);
    }
}

bool CFileWatch::Changed()
{
    if (TakeEvents() || Clock::now() - m_tLastChange >= kLongestUnseen) {
        m_tLastChange = Clock::now();
        return true;
    }
    return false;
}

// Events of other files in the folder (the spool's own, say) are read away and ignored.
bool CFileWatch::TakeEvents()
{
    if (m_fd < 0) {
        return false;
    }
    bool bChanged = false;
    alignas(inotify_event) char sEvents[16 * 1024];
    // A bound, so a folder whose other files are written without pause cannot keep aclpeer here.
    for (int iRead = 0; iRead < kMaxReads; ++iRead) {
        const ssize_t iBytes = read(m_fd, sEvents, sizeof sEvents);
        if (iBytes <= 0) {
            return bChanged;
        }
        for (ssize_t i = 0; i < iBytes;) {
            const inotify_event* pEvent = reinterpret_cast<const inotify_event*>(sEvents + i);
            const bool bOfFolder = pEvent->len == 0;
            bChanged = bChanged || bOfFolder || std::strcmp(pEvent->name, m_strName.c_str()) == 0 ||
                       (pEvent->mask & IN_Q_OVERFLOW) != 0;
            i += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
        }
    }
    return true;
}
