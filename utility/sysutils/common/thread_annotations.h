// Internal: lock annotations for clang's thread-safety analysis (-Wthread-safety); every macro
// expands to nothing for other compilers.
#ifndef UTILITY_SYSUTILS_COMMON_THREAD_ANNOTATIONS_H
#define UTILITY_SYSUTILS_COMMON_THREAD_ANNOTATIONS_H

#if defined(__clang__)
#define SYSUTILS_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define SYSUTILS_THREAD_ANNOTATION(x)
#endif

// A class whose objects are locks.
#define CAPABILITY(x) SYSUTILS_THREAD_ANNOTATION(capability(x))
// A class whose objects hold a lock for their lifetime.
#define SCOPED_CAPABILITY SYSUTILS_THREAD_ANNOTATION(scoped_lockable)
// A member read or written only while the lock is held.
#define GUARDED_BY(x) SYSUTILS_THREAD_ANNOTATION(guarded_by(x))
// A pointer member whose target is used only while the lock is held.
#define PT_GUARDED_BY(x) SYSUTILS_THREAD_ANNOTATION(pt_guarded_by(x))
// A function called only with the locks held.
#define REQUIRES(...) SYSUTILS_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that takes (gives back) the locks and returns with them held (released).
#define ACQUIRE(...) SYSUTILS_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) SYSUTILS_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function that takes the lock when it returns the given value.
#define TRY_ACQUIRE(...) SYSUTILS_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
// A function that must not be called with the locks held (it takes them itself and waits).
#define EXCLUDES(...) SYSUTILS_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// A function the analysis leaves out; say why where it is used.
#define NO_THREAD_SAFETY_ANALYSIS SYSUTILS_THREAD_ANNOTATION(no_thread_safety_analysis)

#endif
