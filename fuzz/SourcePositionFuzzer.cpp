// aclpeer's "position" file of arbitrary content, read as the spool's mark of its source. The
// registry opens or refuses with its error, never otherwise; a mark it accepts, saved again, reads
// back the same, and what it saves it always reads back.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "aclpeer/AckSpool.h"
#include "aclpeer/SourceRegistry.h"
#include "fuzz/FuzzCheck.h"

namespace {

const char* const kFiles[] = {"stream",     "incarnation",     "confirmed",     "lines",   "lock",
                              "stream.new", "incarnation.new", "confirmed.new", "position"};
const std::size_t kNameBytes = 322;  // what a mark keeps of a name

// One spool for every run of this process, made once: only "position" is written afresh each time.
// Plain characters, so that it outlives every destructor that runs before the removal.
char g_sSpoolDir[] = "/tmp/acl-fuzz-position-XXXXXX";

void RemoveSpoolDir()
{
    for (const char* sFile : kFiles) {
        std::remove((std::string(g_sSpoolDir) + "/" + sFile).c_str());
    }
    rmdir(g_sSpoolDir);
}

const CAckSpool& Spool()
{
    static const bool s_bMade = [] {
        FUZZ_CHECK(mkdtemp(g_sSpoolDir) != nullptr);
        std::atexit(RemoveSpoolDir);
        return true;
    }();
    static const CAckSpool s_spool(s_bMade ? g_sSpoolDir : "");
    return s_spool;
}

void WritePosition(const uint8_t* pData, std::size_t uiSize)
{
    const int fd = openat(Spool().DirFd(), "position", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FUZZ_CHECK(fd >= 0);
    FUZZ_CHECK(uiSize == 0 || write(fd, pData, uiSize) == static_cast<ssize_t>(uiSize));
    close(fd);
}

// The name as a saved mark holds it: a line feed cannot stay on the mark's line.
std::string SavedName(std::string strName)
{
    for (char& c : strName) {
        c = c == '\n' ? '?' : c;
    }
    return strName;
}

bool SameNumbers(const T_SOURCE_MARK& left, const T_SOURCE_MARK& right)
{
    return left.ullDevice == right.ullDevice && left.ullInode == right.ullInode &&
           left.ullHeadHash == right.ullHeadHash && left.ullTailHash == right.ullTailHash &&
           left.ullOffset == right.ullOffset && left.ullLine == right.ullLine && left.ullSeq == right.ullSeq &&
           left.ullSeen == right.ullSeen && left.ullSeenLines == right.ullSeenLines;
}

T_SOURCE_MARK Reread()
{
    const CSourceRegistry registry(Spool());
    T_SOURCE_MARK mark;
    FUZZ_CHECK(registry.Load(mark));
    return mark;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t uiSize)
{
    WritePosition(pData, uiSize);
    T_SOURCE_MARK mark;
    try {
        CSourceRegistry registry(Spool());
        if (!registry.Load(mark)) {
            FUZZ_CHECK(uiSize == 0 && registry.MarkedAtNS() == 0);
            return 0;
        }
        FUZZ_CHECK(mark.strName.size() <= kNameBytes);
        FUZZ_CHECK(mark.strName.empty() || mark.strName.back() != ' ');
        registry.Save(mark);
    } catch (const std::runtime_error&) {
        FUZZ_CHECK(uiSize != 0);
        return 0;
    }
    const T_SOURCE_MARK reread = Reread();
    FUZZ_CHECK(SameNumbers(reread, mark) && reread.bHasTail);
    FUZZ_CHECK(reread.strName == SavedName(mark.strName));
    return 0;
}
