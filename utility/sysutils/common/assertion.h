// Internal: the library's two kinds of assertion.
// SYSUTILS_ASSERT guards invariants and failed initialisation of runtime objects: it prints the
// expression, the source path, line and function on standard error and aborts, in every build.
// MDS_ASSERT_FAIL reports a refused call or an unexpected state in one non-fatal line and lets
// the caller go on as its contract says.
#ifndef UTILITY_SYSUTILS_COMMON_ASSERTION_H
#define UTILITY_SYSUTILS_COMMON_ASSERTION_H

namespace SysUtils {

[[noreturn]] void AssertFailed(const char* szExpression, const char* szSourcePath, int iLine,
                               const char* szFunction);

// Writes "## ASSERT fail: file=%s line=%d %s %s\n" to standard error.
void ReportAssertFail(const char* szSourcePath, int iLine, const char* szDate, const char* szTime);

}  // namespace SysUtils

// szSourcePath names the source without its extension, for example "utility/sysutils/apr/apr_root".
#define SYSUTILS_ASSERT(expr, szSourcePath) \
    ((expr) ? static_cast<void>(0) : ::SysUtils::AssertFailed(#expr, szSourcePath, __LINE__, __func__))

#define MDS_ASSERT_FAIL(szSourcePath) ::SysUtils::ReportAssertFail(szSourcePath, __LINE__, __DATE__, __TIME__)

#endif
