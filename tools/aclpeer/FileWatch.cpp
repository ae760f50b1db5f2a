#include "aclpeer/FileWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

namespace {

const std::chrono::seconds kLongestUnseen(1);
const int kMaxReads = 8;
// The folder tells of names coming and going; the file itself of what is written to it, so the
// other files of a busy folder (the rest of /var/log) wake no one.
const uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
const uint32_t kFileEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE;

}  // namespace

CFileWatch::CFileWatch(const std::string& strPath)
    : m_strPath(strPath), m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)), m_tLastChange(Clock::now())
{
    const std::size_t uiSlash = strPath.rfind('/');
    const std::string strDir = uiSlash == std::string::npos ? "." : strPath.substr(0, uiSlash + 1);
    m_strName = uiSlash == std::string::npos ? strPath : strPath.substr(uiSlash + 1);
    m_iFolderWatch = m_fd >= 0 ? inotify_add_watch(m_fd, strDir.c_str(), kFolderEvents) : -1;
    if (m_iFolderWatch < 0 && m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
    WatchFile();
}

CFileWatch::~CFileWatch()
{
    if (m_fd >= 0) {
        close(m_fd);
    }
}

void CFileWatch::WatchFile()
{
    if (m_fd >= 0) {
        inotify_add_watch(m_fd, m_strPath.c_str(), kFileEvents);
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

// Of the folder's events only those of the file's name count; every event of a file watched counts
// (the one under the name, or one rotated away that its writer finishes).
bool CFileWatch::TakeEvents()
{
    if (m_fd < 0) {
        return false;
    }
    bool bChanged = false;
    alignas(inotify_event) char sEvents[16 * 1024];
    // A bound, so a watch that is written without pause cannot keep aclpeer here.
    for (int iRead = 0; iRead < kMaxReads; ++iRead) {
        const ssize_t iBytes = read(m_fd, sEvents, sizeof sEvents);
        if (iBytes <= 0) {
            return bChanged;
        }
        for (ssize_t i = 0; i < iBytes;) {
            const inotify_event* pEvent = reinterpret_cast<const inotify_event*>(sEvents + i);
            const bool bOfFolder = pEvent->wd == m_iFolderWatch;
            bChanged = bChanged || !bOfFolder || pEvent->len == 0 ||
                       std::strcmp(pEvent->name, m_strName.c_str()) == 0 || (pEvent->mask & IN_Q_OVERFLOW) != 0;
            i += static_cast<ssize_t>(sizeof(inotify_event) + pEvent->len);
        }
    }
    return true;
}
