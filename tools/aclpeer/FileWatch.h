// Internal: tells aclpeer when a file it follows may have changed: grown, truncated, renamed,
// removed or made again.
#ifndef TOOLS_ACLPEER_FILE_WATCH_H
#define TOOLS_ACLPEER_FILE_WATCH_H

#include <chrono>
#include <string>

// Watches the file's folder (names coming and going) and the file under the name (writes) with
// inotify, so a change is seen at once, and says "changed" at least once a second besides (a file
// renamed out of the folder is not seen there, and a system without inotify has only this).
// Asking costs one read that does not wait.
class CFileWatch {
public:
    explicit CFileWatch(const std::string& strPath);
    ~CFileWatch();
    CFileWatch(const CFileWatch&) = delete;
    CFileWatch& operator=(const CFileWatch&) = delete;

    // Whether the file may have changed since the last call that answered true.
    bool Changed();
    // Watches the writes of the file under the name now (another file after a rotation).
    void WatchFile();
    // Readable when inotify has news; -1 without inotify. Waiting on it, wait a second at most.
    int Descriptor() const { return m_fd; }

private:
    bool TakeEvents();

    using Clock = std::chrono::steady_clock;
    std::string m_strPath;
    std::string m_strName;  // the file's name in its folder
    int m_fd;               // -1 without inotify
    int m_iFolderWatch = -1;
    Clock::time_point m_tLastChange;
};

#endif
