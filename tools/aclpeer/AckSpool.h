// Internal: aclpeer's spool for acknowledged delivery: every event line is on disk, numbered,
// before it is written to the socket, and leaves the spool once the host has confirmed it.
#ifndef TOOLS_ACLPEER_ACK_SPOOL_H
#define TOOLS_ACLPEER_ACK_SPOOL_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

// The folder holds "stream" (the stream's name, made once and kept, so the host recognises the
// sender after a restart), "incarnation" (random, made anew whenever the spool's state is: when
// "confirmed" is new, so a fresh spool under an old name is never taken for the old one's
// replay), "lines" (one "<sequence> <line>" record a line, appended with one
// write each, so a SIGKILL loses nothing handed to the spool) and "confirmed" (the highest
// sequence the host confirmed). Records at or below "confirmed" are gone in effect and are cut
// out of "lines" once they fill half of it. A torn last record, written while aclpeer was killed,
// was never sent and is dropped at the next start. The data is written, not synced: it survives
// aclpeer, not a power cut. One aclpeer at a time per folder (a lock file). The folder must be
// this user's and writable by no other; no file in it is opened through a symbolic link. Not
// thread-safe.
class CAckSpool {
public:
    struct T_RECORD {
        uint64_t ullSeq;
        std::string strLine;  // the event line, without sequence or line feed
    };

    static const unsigned long long kDefaultMaxBytes = 64ull * 1024 * 1024;

    // Opens or creates the spool in strDir, which takes no new line once its unconfirmed records
    // hold ullMaxBytes or more;
    // throws std::runtime_error naming the file and the reason when it cannot.
    explicit CAckSpool(const std::string& strDir, unsigned long long ullMaxBytes = kDefaultMaxBytes);
    CAckSpool(const CAckSpool&) = delete;
    CAckSpool& operator=(const CAckSpool&) = delete;

    const std::string& Dir() const { return m_strDir; }
    // The open folder, for the spool's other files.
    int DirFd() const { return m_dirFd.Get(); }
    const std::string& StreamName() const { return m_strName; }
    const std::string& Incarnation() const { return m_strIncarnation; }
    // Numbers the line and appends it; false, with nothing written, when the spool is full.
    // Throws std::runtime_error when the disk refuses the write.
    bool Append(const std::string& strLine);
    bool IsFull() const { return m_ullBytes >= m_ullMaxBytes; }
    // The host has delivered every line up to ullSeq, which is at most HighestSpooled().
    void Confirm(uint64_t ullSeq);
    // The records not yet confirmed, oldest first.
    const std::deque<T_RECORD>& Unconfirmed() const { return m_dqRecords; }
    // The sequence the next appended line gets.
    uint64_t NextSequence() const { return m_ullNextSeq; }
    // The highest sequence the spool ever gave a line (0 for none): no host can have more.
    uint64_t HighestSpooled() const { return m_ullNextSeq - 1; }
    unsigned long long Bytes() const { return m_ullBytes; }
    unsigned long long MaxBytes() const { return m_ullMaxBytes; }
    // A new incarnation, kept at once: the host starts the stream afresh under it, and the
    // records still unconfirmed are sent again.
    void StartAfresh();
    // One record as it travels: "<sequence> <line>\n".
    static std::string Format(const T_RECORD& record);

private:
    // Closes the descriptor it holds when it goes, so a constructor that throws leaks none.
    class CDescriptor {
    public:
        CDescriptor() = default;
        ~CDescriptor();
        CDescriptor(const CDescriptor&) = delete;
        CDescriptor& operator=(const CDescriptor&) = delete;
        int Get() const { return m_iFd; }
        void Reset(int iFd);

    private:
        int m_iFd = -1;
    };

    void OpenFolder();
    int OpenAt(const char* sName, int iFlags) const;
    int CreateAt(const char* sName, int iFlags) const;
    void Lock();
    void LoadName();
    // Whether the spool had a state to load.
    bool LoadConfirmed();
    void LoadIncarnation(bool bKnownState);
    void WriteOnce(const char* sName, const std::string& strText) const;
    void LoadLines();
    void WriteConfirmed();
    void Compact();
    void Fail(const std::string& strFile, const std::string& strWhat) const;
    std::string PathOf(const char* sName) const;

    std::string m_strDir;
    unsigned long long m_ullMaxBytes;
    std::string m_strName;
    std::string m_strIncarnation;
    CDescriptor m_dirFd;
    CDescriptor m_lockFd;
    CDescriptor m_linesFd;
    CDescriptor m_confirmedFd;
    uint64_t m_ullConfirmed = 0;
    uint64_t m_ullNextSeq = 1;
    std::deque<T_RECORD> m_dqRecords;
    unsigned long long m_ullBytes = 0;      // of the unconfirmed records, as written
    unsigned long long m_ullFileBytes = 0;  // of "lines", confirmed records included
};

#endif
