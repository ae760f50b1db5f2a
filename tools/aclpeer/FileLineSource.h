// Internal: aclpeer's event lines from a file, sent unchanged.
#ifndef TOOLS_ACLPEER_FILE_LINE_SOURCE_H
#define TOOLS_ACLPEER_FILE_LINE_SOURCE_H

#include "aclpeer/ILineSource.h"

#include <cstdint>
#include <string>

struct T_SOURCE_MARK;

// Lines are the bytes between line feeds; a carriage return stays part of its line. A last line
// without a line feed is still a line. With bRepeat the file starts over at its end. The file is
// read whole at the start; what is written to it later is not seen.
class CFileLineSource : public ILineSource {
public:
    // Throws std::runtime_error when the file cannot be read.
    CFileLineSource(const std::string& strPath, bool bRepeat);
    bool Next(std::string& strLine) override;
    // Goes on where the registry says the spool's last run on this file stopped, past the lines
    // that run spooled after its last mark, and from now on keeps the registry up to date. A file
    // that is not the one marked, is shorter than the mark, or has other bytes before it is sent
    // from its start, and aclpeer says so.
    void Resume(CSourceRegistry& registry, const CAckSpool& spool) override;
    void Spooled(uint64_t ullLastSeq) override;

private:
    bool IsMarked(const T_SOURCE_MARK& mark) const;
    // Steps over the lines the spool holds after the mark; false when the file has others there.
    bool SkipSpooled(const CAckSpool& spool, uint64_t ullMarkSeq);
    uint64_t HeadHash(uint64_t ullOffset) const;

    std::string m_strPath;
    std::string m_strAll;
    std::size_t m_uiNext = 0;  // the byte after the last line handed out
    bool m_bRepeat;
    uint64_t m_ullDevice = 0;
    uint64_t m_ullInode = 0;
    CSourceRegistry* m_pRegistry = nullptr;
};

#endif
