// Internal: figures of the test process itself, for bounds on memory and on threads left behind.
#ifndef TESTS_SUPPORT_PROCESS_STATUS_H
#define TESTS_SUPPORT_PROCESS_STATUS_H

#include <cstddef>

// A "Vm..." line of /proc/self/status, such as "VmRSS:", in KiB; 0 when it cannot be read.
long ReadStatusKiB(const char* sKey);
long RssKiB();
// Bytes of memory this process uses for data right now, for bounds on memory growth.
std::size_t MemoryInUseBytes();
int CountThreads();
// Entries of a /proc/self directory such as "task" or "fd" (where the listing's own descriptor counts).
int CountProcEntries(const char* sDirectory);

#endif
