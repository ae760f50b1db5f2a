// Internal: aclhost's own standard output, kept apart from the plug-in's diagnostic lines.
#ifndef TOOLS_ACLHOST_HOST_OUTPUT_H
#define TOOLS_ACLHOST_HOST_OUTPUT_H

#include <cstdio>

// The plug-in writes trace lines to standard output. So that `--json` output stays one clean
// document or stream, aclhost keeps the original standard output for itself and points the
// process's descriptor 1 at standard error, where the plug-in's lines then appear.
class CHostOutput {
public:
    // Call once, before the plug-in is loaded. Returns the stream for aclhost's own output.
    static FILE* Claim();
};

#endif
