// Internal: aclpeer's event lines from standard input, such as a pipe from an export, taken
// without waiting so that the sender goes on reading confirmations and keeping the link alive.
#ifndef TOOLS_ACLPEER_STDIN_LINE_SOURCE_H
#define TOOLS_ACLPEER_STDIN_LINE_SOURCE_H

#include "aclpeer/ILineSource.h"
#include "aclpeer/IResumableSource.h"

#include <cstdint>
#include <string>

// Lines are the bytes between line feeds, as in a file; a last line without a line feed counts
// once the input has ended. Next reads only what has arrived.
// From a pipe (or FIFO) nothing is read ahead: Next looks at the pipe's bytes without taking them
// (tee into a pipe of its own), and Spooled takes the lines handed out once they are in the spool,
// so lines still in the pipe when aclpeer is killed stay there for the next aclpeer. Only a line
// longer than the pipe holds (1 MiB where the system allows, else 64 KiB) is taken in parts before
// its end is there. Any other standard input is read a byte at a time, up to the line feed.
class CStdinLineSource : public ILineSource, public IResumableSource {
public:
    explicit CStdinLineSource(int iFd = 0);
    ~CStdinLineSource();
    CStdinLineSource(const CStdinLineSource&) = delete;
    CStdinLineSource& operator=(const CStdinLineSource&) = delete;

    bool Next(std::string& strLine) override;
    bool IsEnded() const override;
    void Spooled(uint64_t ullLastSeq) override;
    // On the same pipe as the spool's last run: takes from it the lines that run spooled but had
    // not yet taken when it was killed. From now on keeps the registry up to date.
    void Resume(CSourceRegistry& registry, const CAckSpool& spool) override;

private:
    bool NextByteByByte(std::string& strLine);
    bool TakePeekedLine(std::string& strLine);
    // Looks at what the pipe holds; false when there is nothing new.
    bool Peek();
    // Reads and drops uiBytes the pipe holds.
    void Take(std::size_t uiBytes);

    int m_iFd;
    int m_aiPeek[2] = {-1, -1};  // the pipe tee copies into; -1 when standard input is no pipe
    std::size_t m_uiPeekBytes = 0;  // what one look takes in at most
    std::string m_strPeeked;      // the bytes at the pipe's head, as last looked at
    std::size_t m_uiHanded = 0;   // of them, those handed out as lines and not yet taken
    bool m_bComplete = false;     // the writer has gone and m_strPeeked is all that is left
    std::string m_strCarried;     // taken bytes of a line too long for the pipe
    bool m_bEnded = false;
    uint64_t m_ullDevice = 0;
    uint64_t m_ullInode = 0;
    uint64_t m_ullTaken = 0;      // bytes taken from the pipe
    CSourceRegistry* m_pRegistry = nullptr;
};

#endif
