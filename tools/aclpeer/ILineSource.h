// Internal: aclpeer's source of event lines (a file, the generator or standard input).
#ifndef TOOLS_ACLPEER_ILINE_SOURCE_H
#define TOOLS_ACLPEER_ILINE_SOURCE_H

#include <cstdint>
#include <string>

class CAckSpool;
class CSourceRegistry;

class ILineSource {
public:
    virtual ~ILineSource() {}
    // The next line without its line end; false when there is none.
    virtual bool Next(std::string& strLine) = 0;
    // After Next answered false: whether the source has ended, or only has no line yet (a pipe
    // whose writer is still at work).
    virtual bool IsEnded() const { return true; }
    // With a spool, before the first line: goes on where the spool's last run on this source
    // stopped, and keeps the registry up to date from now on. Generated events start afresh.
    virtual void Resume(CSourceRegistry& registry, const CAckSpool& spool)
    {
        (void)registry;
        (void)spool;
    }
    // Every line handed out so far is in the spool, the last as ullLastSeq: a file records how far
    // the spool got in it, standard input takes those lines out of its pipe.
    virtual void Spooled(uint64_t ullLastSeq) { (void)ullLastSeq; }
};

#endif
