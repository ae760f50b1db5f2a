#include "aclpeer/FileLineSource.h"

#include "aclpeer/AckSpool.h"
#include "aclpeer/SourceRegistry.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

// A file's times lag the clock by up to a tick of the kernel's coarse clock: a file written just
// after a moment may carry a time just before it.
const int64_t kCoarseClockNS = 20 * 1000 * 1000;

// A file beside the one followed.
struct T_SIBLING {
    std::string strPath;
    uint64_t ullDevice;
    uint64_t ullInode;
    int64_t llModifiedNS;
};

int64_t ModifiedNS(const struct stat& status)
{
    return static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
}

bool IsCompressed(const std::string& strName)
{
    for (const char* sEnd : {".gz", ".bz2", ".xz", ".zst", ".lz4", ".Z"}) {
        const std::size_t uiLen = std::strlen(sEnd);
        if (strName.size() > uiLen && strName.compare(strName.size() - uiLen, uiLen, sEnd) == 0) {
            return true;
        }
    }
    return false;
}

// The regular files in strPath's folder other than strPath itself.
std::vector<T_SIBLING> Siblings(const std::string& strPath, std::string& strBase)
{
    const std::size_t uiSlash = strPath.rfind('/');
    const std::string strDir = uiSlash == std::string::npos ? "." : strPath.substr(0, uiSlash);
    const std::string strPrefix = uiSlash == std::string::npos ? "" : strDir + "/";
    strBase = uiSlash == std::string::npos ? strPath : strPath.substr(uiSlash + 1);
    std::vector<T_SIBLING> vSiblings;
    DIR* pDir = opendir(strDir.c_str());
    if (pDir == nullptr) {
        return vSiblings;
    }
    while (const dirent* pEntry = readdir(pDir)) {
        const std::string strName = pEntry->d_name;
        struct stat status {};
        if (strName == strBase || stat((strPrefix + strName).c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        vSiblings.push_back(T_SIBLING{strPrefix + strName, static_cast<uint64_t>(status.st_dev),
                                      static_cast<uint64_t>(status.st_ino), ModifiedNS(status)});
    }
    closedir(pDir);
    return vSiblings;
}

// A name the rotation of strBase gives: "F.1", "F-20270104", uncompressed.
bool IsRotatedName(const std::string& strPath, const std::string& strBase)
{
    const std::string strName = strPath.substr(strPath.rfind('/') + 1);
    return strName.size() > strBase.size() + 1 && strName.compare(0, strBase.size(), strBase) == 0 &&
           (strName[strBase.size()] == '.' || strName[strBase.size()] == '-') && !IsCompressed(strName);
}

}  // namespace

CFileLineSource::CFileLineSource(const std::string& strPath, bool bRepeat, bool bFollow)
    : m_strPath(strPath), m_bRepeat(bRepeat && !bFollow), m_bFollow(bFollow), m_pReader(new CFileReader(strPath))
{
    if (bFollow) {
        m_pWatch.reset(new CFileWatch(strPath));
    }
}

bool CFileLineSource::Next(std::string& strLine)
{
    for (;;) {
        // A file with another queued after it is done with: its last line needs no line feed.
        if (!m_bAtEnd && m_pReader->NextLine(strLine, !m_bFollow || !m_dqQueued.empty())) {
            return true;
        }
        if (NextFile()) {
            m_bAtEnd = false;
            continue;
        }
        if (m_bRepeat && m_pReader->Offset() > 0) {
            m_pReader->Seek(0, 0);
            continue;
        }
        // Followed: read again only once the file may have changed.
        m_bAtEnd = true;
        if (!m_bFollow || !m_pWatch->Changed()) {
            return false;
        }
        m_bAtEnd = false;
        Recheck();
    }
}

bool CFileLineSource::NextFile()
{
    if (m_dqQueued.empty()) {
        return false;
    }
    m_pReader = std::move(m_dqQueued.front());
    m_dqQueued.pop_front();
    return true;
}

void CFileLineSource::Recheck()
{
    if (m_pReader->Size() < m_pReader->ReadBytes()) {
        std::fprintf(stderr,
                     "aclpeer: %s was truncated at byte %" PRIu64 " to %" PRIu64
                     " (copied away and emptied?): "
                     "reading it again from its start\n",
                     m_strPath.c_str(), m_pReader->ReadBytes(), m_pReader->Size());
        m_pReader->Restart();
        return;
    }
    struct stat status {};
    if (stat(m_strPath.c_str(), &status) != 0) {
        if (!m_bSaidWaiting) {
            std::fprintf(stderr, "aclpeer: %s is gone (%s); waiting for it to be made again\n", m_strPath.c_str(),
                         std::strerror(errno));
            m_bSaidWaiting = true;
        }
        return;
    }
    if (status.st_dev == m_pReader->Device() && status.st_ino == m_pReader->Inode()) {
        return;
    }
    m_pWatch->WatchFile();
    m_bSaidWaiting = false;
    m_setRead.insert(std::make_pair(m_pReader->Device(), m_pReader->Inode()));
    QueueRotatedSince(m_pReader->OpenedNS());
    std::fprintf(stderr,
                 "aclpeer: %s now holds another file: reading the one it held to its end (%" PRIu64
                 " lines read so far)%s\n",
                 m_strPath.c_str(), m_pReader->Line(), QueuedText().c_str());
}

bool CFileLineSource::BytesBehind(uint64_t& ullBytes) const
{
    const uint64_t ullSize = m_pReader->Size();
    ullBytes = ullSize > m_pReader->Offset() ? ullSize - m_pReader->Offset() : 0;
    return true;
}

void CFileLineSource::Resume(CSourceRegistry& registry, const CAckSpool& spool)
{
    m_pRegistry = &registry;
    T_SOURCE_MARK mark;
    if (!registry.Load(mark)) {
        // Marked before the first line goes into the spool, so a run that dies before its first
        // block is marked leaves the lines it spooled known as this file's.
        SaveMark(spool.HighestSpooled());
        return;
    }
    if (mark.ullDevice == m_pReader->Device() && mark.ullInode == m_pReader->Inode()) {
        if (!ResumeMarked(mark, spool)) {
            std::fprintf(stderr,
                         "aclpeer: %s is the file the spool's last run read (its device and inode), but it has "
                         "changed before byte %" PRIu64
                         " where that run stopped (rewritten, cut shorter, or the "
                         "position moved off a line's end): sending it from its start; if it is a new file that "
                         "got the old one's inode, the old one's lines from line %" PRIu64 " on were not sent\n",
                         m_strPath.c_str(), mark.ullOffset, mark.ullLine + 1);
            m_dqQueued.clear();
            m_pReader->Seek(0, 0);
            SaveMark(spool.HighestSpooled());
        }
        return;
    }
    if (!IsRotationOf(mark.strName)) {
        std::fprintf(stderr, "aclpeer: %s is not the file the spool's last run read (%s): sending it from its start\n",
                     m_strPath.c_str(), mark.strName.c_str());
        SaveMark(spool.HighestSpooled());
        return;
    }
    ResumeRotated(mark, registry.MarkedAtNS(), spool);
}

// The mark was made under the name read now, or under a name its rotation gives it; a mark that
// names no file comes from an older aclpeer, which read only under the name it was given.
bool CFileLineSource::IsRotationOf(const std::string& strMarkedName) const
{
    const std::string strName = CFileReader::AbsoluteName(m_strPath);
    const std::string strBase = strName.substr(strName.rfind('/') + 1);
    return strMarkedName.empty() || strMarkedName == strName ||
           (strMarkedName.compare(0, strName.size() - strBase.size(), strName, 0, strName.size() - strBase.size()) ==
                0 &&
            IsRotatedName(strMarkedName, strBase));
}

bool CFileLineSource::ResumeMarked(const T_SOURCE_MARK& mark, const CAckSpool& spool)
{
    if (!m_pReader->HoldsBytesOf(mark)) {
        return false;
    }
    m_pReader->Seek(mark.ullOffset, mark.ullLine);
    if (!SkipSpooled(spool, mark.ullSeq)) {
        return false;
    }
    if (m_pReader->Offset() > 0) {
        std::fprintf(stderr, "aclpeer: %s goes on at byte %" PRIu64 ", where the spool's last run stopped\n",
                     m_pReader->Path().c_str(), m_pReader->Offset());
    }
    return true;
}

// The files rotated after the marked one were last written after the mark; older ones were sent.
void CFileLineSource::ResumeRotated(const T_SOURCE_MARK& mark, int64_t llMarkedAtNS, const CAckSpool& spool)
{
    std::string strMarked;
    std::string strBase;
    for (const T_SIBLING& sibling : Siblings(m_strPath, strBase)) {
        if (sibling.ullDevice == mark.ullDevice && sibling.ullInode == mark.ullInode) {
            strMarked = sibling.strPath;
        }
    }
    m_setRead.insert(std::make_pair(mark.ullDevice, mark.ullInode));
    QueueRotatedSince(llMarkedAtNS);
    const std::string strThen = QueuedText();
    if (!strMarked.empty()) {
        m_pReader.reset(new CFileReader(strMarked));
        if (ResumeMarked(mark, spool)) {
            std::fprintf(stderr,
                         "aclpeer: %s now holds another file; the one the spool's last run read is now %s: "
                         "sending its rest from byte %" PRIu64 " (line %" PRIu64 ")%s\n",
                         m_strPath.c_str(), strMarked.c_str(), mark.ullOffset, mark.ullLine + 1, strThen.c_str());
            return;
        }
        std::fprintf(stderr,
                     "aclpeer: %s, the file the spool's last run read as %s, has changed before byte %" PRIu64
                     " where that run stopped; not sending it%s\n",
                     strMarked.c_str(), mark.strName.c_str(), mark.ullOffset, strThen.c_str());
        // Stepping over the spooled lines may have gone into the files after it: they are opened again.
        m_dqQueued.clear();
        m_setRead = {std::make_pair(mark.ullDevice, mark.ullInode)};
        QueueRotatedSince(llMarkedAtNS);
    } else {
        std::fprintf(stderr,
                     "aclpeer: %s now holds another file, and the one the spool's last run read there (%s, "
                     "device %" PRIu64 " inode %" PRIu64 ") is gone: its lines from line %" PRIu64 " (byte %" PRIu64
                     ") on were not sent; that run had read %" PRIu64 " byte(s) of them (%" PRIu64
                     " whole line(s)), what was written to it later is unknown%s\n",
                     m_strPath.c_str(), mark.strName.c_str(), mark.ullDevice, mark.ullInode, mark.ullLine + 1,
                     mark.ullOffset, mark.ullSeen - std::min(mark.ullSeen, mark.ullOffset), mark.ullSeenLines,
                     strThen.c_str());
    }
    NextFile();
    SaveMark(spool.HighestSpooled());
}

// Files rotated away while aclpeer was not looking (down, or several rotations between two looks)
// were last written after llSinceNS; older ones were read before. They go oldest first, then the
// file under the name. Each is opened now, so a rotation before it is read cannot swap it for
// another; one that cannot be opened is not there to read.
void CFileLineSource::QueueRotatedSince(int64_t llSinceNS)
{
    std::string strBase;
    std::vector<T_SIBLING> vSiblings = Siblings(m_strPath, strBase);
    std::sort(vSiblings.begin(), vSiblings.end(),
              [](const T_SIBLING& a, const T_SIBLING& b) { return a.llModifiedNS < b.llModifiedNS; });
    struct stat status {};
    const bool bNamed = stat(m_strPath.c_str(), &status) == 0;
    for (const T_SIBLING& sibling : vSiblings) {
        const auto id = std::make_pair(sibling.ullDevice, sibling.ullInode);
        const bool bUnderTheName = bNamed && id.first == status.st_dev && id.second == status.st_ino;
        const bool bBeingRead = id.first == m_pReader->Device() && id.second == m_pReader->Inode();
        if (sibling.llModifiedNS + kCoarseClockNS > llSinceNS && IsRotatedName(sibling.strPath, strBase) &&
            !bUnderTheName && !bBeingRead && m_setRead.insert(id).second) {
            Queue(sibling.strPath);
        }
    }
    Queue(m_strPath);
}

void CFileLineSource::Queue(const std::string& strPath)
{
    try {
        m_dqQueued.emplace_back(new CFileReader(strPath));
    } catch (const std::runtime_error&) {
        // Gone before it could be opened: the next look says what the name holds.
    }
}

std::string CFileLineSource::QueuedText() const
{
    std::string strThen;
    for (const std::unique_ptr<CFileReader>& pQueued : m_dqQueued) {
        strThen += ", then " + pQueued->Path() + (pQueued->Path() == m_strPath ? " from its start" : "");
    }
    return strThen;
}

// A run killed between spooling lines and marking them left them in the spool but not in the mark.
bool CFileLineSource::SkipSpooled(const CAckSpool& spool, uint64_t ullMarkSeq)
{
    std::string strLine;
    for (const CAckSpool::T_RECORD& record : spool.Unconfirmed()) {
        if (record.ullSeq <= ullMarkSeq) {
            continue;
        }
        if (!Next(strLine) || strLine != record.strLine) {
            return false;
        }
    }
    return true;
}

void CFileLineSource::Spooled(uint64_t ullLastSeq)
{
    if (m_pRegistry != nullptr) {
        SaveMark(ullLastSeq);
    }
}

void CFileLineSource::SaveMark(uint64_t ullSeq)
{
    m_pRegistry->Save(m_pReader->Mark(ullSeq));
}
