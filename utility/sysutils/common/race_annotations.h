// Internal: marks for a variable that threads read and write without a lock by design, such as an
// atomic flag that only decides whether a lock is taken. Valgrind's race detector does not model
// atomics and would report every such access; the marks exempt the variable while it lives. They
// cost a few instructions once per object and do nothing without valgrind's headers.
#ifndef UTILITY_SYSUTILS_COMMON_RACE_ANNOTATIONS_H
#define UTILITY_SYSUTILS_COMMON_RACE_ANNOTATIONS_H

#if defined(__has_include)
#if __has_include(<valgrind/helgrind.h>)
#include <valgrind/helgrind.h>
#define SYSUTILS_BEGIN_LOCK_FREE(variable) VALGRIND_HG_DISABLE_CHECKING(&(variable), sizeof(variable))
#define SYSUTILS_END_LOCK_FREE(variable) VALGRIND_HG_ENABLE_CHECKING(&(variable), sizeof(variable))
#endif
#endif

#ifndef SYSUTILS_BEGIN_LOCK_FREE
#define SYSUTILS_BEGIN_LOCK_FREE(variable) ((void)0)
#define SYSUTILS_END_LOCK_FREE(variable) ((void)0)
#endif

#endif
