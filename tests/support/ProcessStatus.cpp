/*
 * Reads figures about the running process from /proc/self and finds out in a forked child whether
 * an address-space limit takes effect. The memory figures all come through one reader of the
 * status file, and the thread count is a count of directory entries. Nothing is cached, so a
 * figure holds only for the moment of the call.
 */
#include "tests/support/ProcessStatus.h"

#include <dirent.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer's runtime; GCC ships no header for them.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
extern "C" std::size_t __sanitizer_get_heap_size();
#endif

long ReadStatusKiB(const char* sKey)
{
    FILE* pFile = std::fopen("/proc/self/status", "r");
    if (pFile == nullptr) {
        return 0;
    }
    char sLine[256];
    long lValue = 0;
    const std::size_t uiKeyLen = std::strlen(sKey);
    while (std::fgets(sLine, sizeof(sLine), pFile) != nullptr) {
        // A prefix match, so the key carries its colon. strtol then skips the blanks after the key
        // and stops at the unit.
        if (std::strncmp(sLine, sKey, uiKeyLen) == 0) {
            lValue = std::strtol(sLine + uiKeyLen, nullptr, 10);
            break;
        }
    }
    std::fclose(pFile);
    return lValue;
}

long RssKiB()
{
    return ReadStatusKiB("VmRSS:");
}

// The runtime's pools take their memory with mmap, which the heap's own figures do not show, so
// the data segment of the process is the measure. The sanitizer's allocator keeps freed blocks
// in quarantine; only its live blocks count.
std::size_t MemoryInUseBytes()
{
    const std::size_t uiData = static_cast<std::size_t>(ReadStatusKiB("VmData:")) * 1024;
#if defined(__SANITIZE_ADDRESS__)
    // With 300 MiB of data, a sanitizer heap of 200 MiB and 50 MiB of live blocks, the result is
    // 150 MiB.
    return uiData - __sanitizer_get_heap_size() + __sanitizer_get_current_allocated_bytes();
#else
    return uiData;
#endif
}

int CountThreads()
{
    return CountProcEntries("task");
}

int CountProcEntries(const char* sDirectory)
{
    DIR* pDir = opendir((std::string("/proc/self/") + sDirectory).c_str());
    if (pDir == nullptr) {
        return 0;
    }
    int iCount = 0;
    while (const dirent* pEntry = readdir(pDir)) {
        // Leaves out "." and "..", which every listing holds.
        iCount += pEntry->d_name[0] != '.' ? 1 : 0;
    }
    closedir(pDir);
    return iCount;
}

const char kAddressSpaceCapIgnored[] =
    "a cap on the address space refuses no mapping here (user-mode emulation holds the whole guest address "
    "space), so it cannot keep a thread from starting";

bool AddressSpaceCapRefusesMappings()
{
    const std::size_t uiHeadroom = 1024 * 1024;
    const std::size_t uiProbe = 16 * 1024 * 1024;
    // The cap leaves 1 MiB free and the probe asks for 16 MiB, so an enforced cap must refuse it.
    const rlim_t uiCap = static_cast<rlim_t>(ReadStatusKiB("VmSize:")) * 1024 + uiHeadroom;
    const pid_t pid = fork();
    if (pid == 0) {
        const rlimit cap = {uiCap, uiCap};
        if (setrlimit(RLIMIT_AS, &cap) != 0) {
            // A status of its own keeps a cap that could not be set from passing for a refused
            // mapping. _exit skips the exit handlers and stdio buffers copied from the parent.
            _exit(2);
        }
        void* pProbe = mmap(nullptr, uiProbe, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        _exit(pProbe == MAP_FAILED ? 0 : 1);
    }
    int iStatus = 0;
    return pid > 0 && waitpid(pid, &iStatus, 0) == pid && WIFEXITED(iStatus) && WEXITSTATUS(iStatus) == 0;
}
