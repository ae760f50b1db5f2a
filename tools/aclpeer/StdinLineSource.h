// Internal: aclpeer's event lines from standard input, such as a pipe from an export, taken
// without waiting so that the sender goes on reading confirmations and keeping the link alive.
#ifndef TOOLS_ACLPEER_STDIN_LINE_SOURCE_H
#define TOOLS_ACLPEER_STDIN_LINE_SOURCE_H

#include "aclpeer/ILineSource.h"

#include <string>

// Lines are the bytes between line feeds, as in a file; a last line without a line feed counts
// once the input has ended. Next reads only what has arrived.
class CStdinLineSource : public ILineSource {
public:
    explicit CStdinLineSource(int iFd = 0) : m_iFd(iFd) {}
    bool Next(std::string& strLine) override;
    bool IsEnded() const override { return m_bEnded && m_uiStart >= m_strBuffer.size(); }

private:
    bool TakeLine(std::string& strLine);

    int m_iFd;
    std::string m_strBuffer;   // what was read; lines before m_uiStart are taken
    std::size_t m_uiStart = 0;
    bool m_bEnded = false;
};

#endif
