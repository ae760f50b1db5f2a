// Internal: one open file of aclpeer's, read in bounded blocks and split into lines.
#ifndef TOOLS_ACLPEER_FILE_READER_H
#define TOOLS_ACLPEER_FILE_READER_H

#include "aclpeer/SourceRegistry.h"

#include <cstdint>
#include <string>

// Lines are the bytes between line feeds; a carriage return stays part of its line. Only the
// block being split is in memory, so a file of any size costs the same (a line longer than a
// block grows it to that line). Offsets are 64-bit on every platform. The file stays open under
// whatever name it is given later: a rotated file is read to its end through it.
class CFileReader {
public:
    static const std::size_t kBlockBytes = 256 * 1024;

    // Throws std::runtime_error naming the file and the reason when it cannot be read or is no
    // regular file.
    explicit CFileReader(const std::string& strPath);
    ~CFileReader();
    CFileReader(const CFileReader&) = delete;
    CFileReader& operator=(const CFileReader&) = delete;

    const std::string& Path() const { return m_strPath; }
    // strPath from the root, as a mark names its file (symbolic links are not resolved).
    static std::string AbsoluteName(const std::string& strPath);
    uint64_t Device() const { return m_ullDevice; }
    uint64_t Inode() const { return m_ullInode; }
    // When the file was opened, in ns since the epoch: a file rotated after it was written later.
    int64_t OpenedNS() const { return m_llOpenedNS; }
    // The next line ended by a line feed; with bTakeLast also a last line without one. False when
    // the file has no more now. Throws std::runtime_error when a read fails.
    bool NextLine(std::string& strLine, bool bTakeLast);
    // Reads on from ullOffset, where ullLine lines have gone before.
    void Seek(uint64_t ullOffset, uint64_t ullLine);
    // Truncated in place: reads from the start, as if opened now (its copy was made before).
    void Restart();
    // The byte after the last line handed out, and the lines handed out, counted from the file's start.
    uint64_t Offset() const { return m_ullBufferAt + m_uiStart; }
    uint64_t Line() const { return m_ullLine; }
    // The file's size now; 0 when it cannot be told.
    uint64_t Size() const;
    // The bytes read so far: the offset and what is in memory beyond it.
    uint64_t ReadBytes() const { return m_ullBufferAt + m_strBuffer.size(); }
    // The mark of where the reader is, as the spool's line ullSeq.
    T_SOURCE_MARK Mark(uint64_t ullSeq) const;
    // Whether the file holds, before the mark, the bytes the mark's hashes were made from.
    bool HoldsBytesOf(const T_SOURCE_MARK& mark) const;

private:
    bool ReadBlock();
    // The hash of uiLen bytes at ullAt; false when the file holds fewer.
    bool HashAt(uint64_t ullAt, std::size_t uiLen, uint64_t& ullHash) const;

    std::string m_strPath;
    int m_fd;
    uint64_t m_ullDevice = 0;
    uint64_t m_ullInode = 0;
    int64_t m_llOpenedNS = 0;
    std::string m_strBuffer;     // bytes from m_ullBufferAt on, read and not yet dropped
    uint64_t m_ullBufferAt = 0;  // the file offset of m_strBuffer's first byte
    std::size_t m_uiStart = 0;   // of m_strBuffer, the first byte not handed out
    std::size_t m_uiScan = 0;    // of m_strBuffer, the first byte not yet searched for a line feed
    uint64_t m_ullLine = 0;
};

#endif
