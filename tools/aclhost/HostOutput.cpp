#include "aclhost/HostOutput.h"

#include <unistd.h>

FILE* CHostOutput::Claim()
{
    std::fflush(stdout);
    int fdOwn = dup(STDOUT_FILENO);
    FILE* pOwn = fdOwn >= 0 ? fdopen(fdOwn, "w") : nullptr;
    if (!pOwn) {
        return stdout;
    }
    dup2(STDERR_FILENO, STDOUT_FILENO);
    // The plug-in's lines should show up when they happen, not when a buffer fills.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return pOwn;
}
