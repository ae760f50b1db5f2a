// Internal: a source of aclpeer's event lines that a spool can resume (a file, standard input).
#ifndef TOOLS_ACLPEER_IRESUMABLE_SOURCE_H
#define TOOLS_ACLPEER_IRESUMABLE_SOURCE_H

#include <cstdint>

class CAckSpool;
class CSourceRegistry;

// Generated events start afresh at every run and are no such source.
class IResumableSource {
public:
    virtual ~IResumableSource() {}
    // With a spool, before the first line: goes on where the spool's last run on this source
    // stopped, and keeps the registry up to date from now on.
    virtual void Resume(CSourceRegistry& registry, const CAckSpool& spool) = 0;
    // Every line handed out so far is in the spool, the last as ullLastSeq: a file records how far
    // the spool got in it, standard input takes those lines out of its pipe.
    virtual void Spooled(uint64_t ullLastSeq) = 0;
};

#endif
