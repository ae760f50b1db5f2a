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
// Whether capping the address space (RLIMIT_AS) just above what is in use refuses a new mapping,
// as it does where the kernel runs this process itself. Under user-mode emulation the emulator
// holds the guest's whole address space from the start, so the cap refuses nothing. Asked in a
// child process, so this one keeps its limits.
bool AddressSpaceCapRefusesMappings();
// Why a test that starves a thread of address space through that cap is skipped where it refuses nothing.
extern const char kAddressSpaceCapIgnored[];
// Entries of a /proc/self directory such as "task" or "fd" (where the listing's own descriptor counts).
int CountProcEntries(const char* sDirectory);

#endif
