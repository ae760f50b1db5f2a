// Internal: aclpeer's source of event lines (a file, the generator or standard input).
#ifndef TOOLS_ACLPEER_ILINE_SOURCE_H
#define TOOLS_ACLPEER_ILINE_SOURCE_H

#include <cstdint>
#include <string>

class ILineSource {
public:
    virtual ~ILineSource() {}
    // The next line without its line end; false when there is none.
    virtual bool Next(std::string& strLine) = 0;
    // After Next answered false: whether the source has ended, or only has no line yet (a pipe
    // whose writer is still at work, a file followed as it grows).
    virtual bool IsEnded() const { return true; }
    // A descriptor that becomes readable when the source may have a line again; -1 when it has
    // none, and the sender looks again soon.
    virtual int WaitDescriptor() const { return -1; }
    // How many bytes of the source lie beyond the last line handed out; false for a source that
    // cannot tell (a pipe, the generator).
    virtual bool BytesBehind(uint64_t& ullBytes) const
    {
        (void)ullBytes;
        return false;
    }
};

#endif
