// Internal: aclpeer's event lines from a file, sent unchanged, and with --follow as it grows.
#ifndef TOOLS_ACLPEER_FILE_LINE_SOURCE_H
#define TOOLS_ACLPEER_FILE_LINE_SOURCE_H

#include "aclpeer/FileReader.h"
#include "aclpeer/FileWatch.h"
#include "aclpeer/ILineSource.h"
#include "aclpeer/IResumableSource.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <set>
#include <utility>
#include <string>

struct T_SOURCE_MARK;

// Lines as CFileReader splits them; a last line without a line feed is still a line once the
// file is done with (at its end, or rotated away when followed). With bRepeat the file starts
// over at its end. With bFollow (as tail -F) the source never ends: it reads what is appended;
// when the name holds another file (rotated, or removed and made again) it reads the old file to
// its end, then the new one from its start; a file truncated in place is read again from its
// start; a name without a file is waited for. Each of these is said on standard error.
class CFileLineSource : public ILineSource, public IResumableSource {
public:
    // Throws std::runtime_error when the file cannot be read.
    CFileLineSource(const std::string& strPath, bool bRepeat, bool bFollow = false);
    bool Next(std::string& strLine) override;
    bool IsEnded() const override { return !m_bFollow; }
    // Followed and at its end: the watch's descriptor.
    int WaitDescriptor() const override { return m_bAtEnd && m_pWatch ? m_pWatch->Descriptor() : -1; }
    // Goes on where the registry says the spool's last run stopped, past the lines that run
    // spooled after its last mark, and from now on keeps the registry up to date. When the name
    // holds another file, the one marked is looked for beside it (rotated under another name): its
    // rest is sent first, then the files rotated after it, then the new one; when it is gone, what
    // of it was not sent is said. A marked file that has changed before the mark (rewritten,
    // truncated, the position moved off a line's end) is sent from its start, and aclpeer says so.
    void Resume(CSourceRegistry& registry, const CAckSpool& spool) override;
    void Spooled(uint64_t ullLastSeq) override;
    // Of the file being read: the bytes beyond the last line handed out.
    bool BytesBehind(uint64_t& ullBytes) const override;

private:
    // Opens the next file queued; false when there is none.
    bool NextFile();
    // Looks at a followed file's name after a change: a truncation, another file, no file.
    void Recheck();
    bool IsRotationOf(const std::string& strMarkedName) const;
    bool ResumeMarked(const T_SOURCE_MARK& mark, const CAckSpool& spool);
    void ResumeRotated(const T_SOURCE_MARK& mark, int64_t llMarkedAtNS, const CAckSpool& spool);
    // Steps over the lines the spool holds after the mark; false when the file has others there.
    bool SkipSpooled(const CAckSpool& spool, uint64_t ullMarkSeq);
    void SaveMark(uint64_t ullSeq);
    void QueueRotatedSince(int64_t llSinceNS);
    void Queue(const std::string& strPath);
    // ", then F.1, then F from its start": what is read after the file being read.
    std::string QueuedText() const;

    std::string m_strPath;
    bool m_bRepeat;
    bool m_bFollow;
    std::unique_ptr<CFileReader> m_pReader;  // the file being read, under m_strPath or rotated away
    std::deque<std::unique_ptr<CFileReader>> m_dqQueued;  // files to read after it, the last under m_strPath
    std::set<std::pair<uint64_t, uint64_t>> m_setRead;    // device and inode of the files read or queued
    std::unique_ptr<CFileWatch> m_pWatch;
    bool m_bAtEnd = false;  // followed, at the end of the file: nothing to read until a change
    bool m_bSaidWaiting = false;
    CSourceRegistry* m_pRegistry = nullptr;
};

#endif
