// Internal: aclpeer's event lines from a file, sent unchanged.
#ifndef TOOLS_ACLPEER_FILE_LINE_SOURCE_H
#define TOOLS_ACLPEER_FILE_LINE_SOURCE_H

#include "aclpeer/ILineSource.h"

#include <string>
#include <vector>

// Lines are the bytes between line feeds; a carriage return stays part of its line. A last line
// without a line feed is still a line. With bRepeat the file starts over at its end.
class CFileLineSource : public ILineSource {
public:
    // Throws std::runtime_error when the file cannot be read.
    CFileLineSource(const std::string& strPath, bool bRepeat);
    bool Next(std::string& strLine) override;
    std::size_t GetLineCount() const { return m_vLines.size(); }

private:
    std::vector<std::string> m_vLines;
    std::size_t m_uiNext = 0;
    bool m_bRepeat;
};

#endif
