// Internal: how far into its source (a file, or the pipe of standard input) aclpeer's spool got,
// kept in the spool's folder, so that a sender started again on the spool goes on where the last
// one stopped instead of sending the file again or a pipe's lines twice.
#ifndef TOOLS_ACLPEER_SOURCE_REGISTRY_H
#define TOOLS_ACLPEER_SOURCE_REGISTRY_H

#include <cstdint>
#include <string>

class CAckSpool;

// A source is known by its device and inode; a file also by hashes of its first bytes and of the
// bytes before the mark, so a file replaced under the same name (rotated, rewritten), or a mark
// moved off the end of a line, is not taken for the one read before.
struct T_SOURCE_MARK {
    uint64_t ullDevice = 0;
    uint64_t ullInode = 0;
    uint64_t ullHeadHash = 0;   // of a file's first min(ullOffset, kHeadBytes) bytes
    uint64_t ullTailHash = 0;   // of the min(ullOffset, kHeadBytes) bytes before ullOffset
    uint64_t ullOffset = 0;     // the byte after the last line spooled (of a pipe: taken from it)
    uint64_t ullLine = 0;       // lines of the file before ullOffset
    uint64_t ullSeq = 0;        // the spool's sequence of that line
    uint64_t ullSeen = 0;       // bytes of the file read when the mark was made
    uint64_t ullSeenLines = 0;  // of them, whole lines beyond ullOffset
    bool bHasTail = true;       // false for a mark an older aclpeer wrote, which kept no tail hash
    std::string strName;        // the file's name when the mark was made, for messages
};

// "DIR/position" holds one mark of fixed size, rewritten in place with one write, so a SIGKILL
// leaves the old mark or the new one. Not thread-safe; the spool's lock keeps other senders out.
class CSourceRegistry {
public:
    static const std::size_t kHeadBytes = 4096;

    // Opens or creates the registry in the spool's folder, never following a symbolic link there;
    // throws std::runtime_error naming the file and the reason when it cannot or when the file
    // holds no mark.
    explicit CSourceRegistry(const CAckSpool& spool);
    ~CSourceRegistry();
    CSourceRegistry(const CSourceRegistry&) = delete;
    CSourceRegistry& operator=(const CSourceRegistry&) = delete;

    // The mark last saved; false when none was.
    bool Load(T_SOURCE_MARK& mark) const;
    // When the mark found at the start was made (ns since the epoch; 0 for none): a file modified
    // later may hold lines that run never saw.
    int64_t MarkedAtNS() const { return m_llMarkedAtNS; }
    // Throws std::runtime_error when the disk refuses the write.
    void Save(const T_SOURCE_MARK& mark);
    // The hash a mark keeps of a file's bytes (64-bit FNV-1a), continued from ullHash.
    static uint64_t HeadHash(const char* pBytes, std::size_t uiLen, uint64_t ullHash = kHashStart);
    static const uint64_t kHashStart = 14695981039346656037ull;

private:
    bool Parse(const char* sText, std::size_t uiLen);

    std::string m_strPath;
    int m_fd;
    bool m_bHasMark = false;
    T_SOURCE_MARK m_mark;
    int64_t m_llMarkedAtNS = 0;
};

#endif
