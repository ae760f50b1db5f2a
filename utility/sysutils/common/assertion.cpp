/*
 * Both routines write one line to standard error; AssertFailed then ends the process, while
 * ReportAssertFail returns to its caller.
 */
#include "utility/sysutils/common/assertion.h"

#include <cstdio>
#include <cstdlib>

namespace SysUtils {

void AssertFailed(const char* szExpression, const char* szSourcePath, int iLine, const char* szFunction)
{
    std::fprintf(stderr, "Assertion failed: %s, file %s, line %d, function %s\n", szExpression, szSourcePath,
                 iLine, szFunction);
    // Flushed first because abort need not write out buffered stdio data.
    std::fflush(stderr);
    std::abort();
}

void ReportAssertFail(const char* szSourcePath, int iLine, const char* szDate, const char* szTime)
{
    std::fprintf(stderr, "## ASSERT fail: file=%s line=%d %s %s\n", szSourcePath, iLine, szDate, szTime);
}

}  // namespace SysUtils
