// Internal: how far into its source (a file, or the pipe of standard input) aclpeer's spool got,
// kept in the spool's folder, so that a sender started again on the spool goes on where the last
// one stopped instead of sending the file again or a pipe's lines twice.
#ifndef TOOLS_ACLPEER_SOURCE_REGISTRY_H
#define TOOLS_ACLPEER_SOURCE_REGISTRY_H

#include <cstdint>
#include <string>

// A source is known by its device and inode; a file also by a hash of its first bytes up to the
// mark, so a file replaced under the same name (rotated, rewritten) is not taken for the one read
// before.
struct T_SOURCE_MARK {
    uint64_t ullDevice = 0;
    uint64_t ullInode = 0;
    uint64_t ullHeadHash = 0;  // of a file's first min(ullOffset, kHeadBytes) bytes
    uint64_t ullOffset = 0;    // the byte after the last line spooled (of a pipe: taken from it)
    uint64_t ullSeq = 0;       // the spool's sequence of that line
};

// "DIR/position" holds one mark: five decimal numbers, rewritten in place with one fixed-size
// write, so a SIGKILL leaves the old mark or the new one. Not thread-safe; the spool's lock
// keeps other senders out.
class CSourceRegistry {
public:
    static const std::size_t kHeadBytes = 4096;

    // Opens or creates the registry in the spool folder strDir; throws std::runtime_error naming
    // the file and the reason when it cannot or when the file holds no mark.
    explicit CSourceRegistry(const std::string& strDir);
    ~CSourceRegistry();
    CSourceRegistry(const CSourceRegistry&) = delete;
    CSourceRegistry& operator=(const CSourceRegistry&) = delete;

    // The mark last saved; false when none was.
    bool Load(T_SOURCE_MARK& mark) const;
    // Throws std::runtime_error when the disk refuses the write.
    void Save(const T_SOURCE_MARK& mark);
    // The hash a mark keeps of a file's first bytes (64-bit FNV-1a).
    static uint64_t HeadHash(const char* pBytes, std::size_t uiLen);

private:
    std::string m_strPath;
    int m_fd;
    bool m_bHasMark = false;
    T_SOURCE_MARK m_mark;
};

#endif
