// aclpeer's spool opened on files of arbitrary content: "stream", "incarnation", "confirmed" and
// "lines" are cut from the input at its first three zero bytes. The spool opens or refuses with
// its error, never otherwise; once open, its unconfirmed records rise strictly, lie above what is
// confirmed and below the next sequence, and each travels as one line.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

#include "aclpeer/AckSpool.h"
#include "fuzz/FuzzCheck.h"

namespace {

const char* const kFiles[] = {"stream", "incarnation", "confirmed", "lines", "lock", "incarnation.new"};

// One folder for every run of this process, its files written afresh each time, gone at exit.
// Plain characters, so that it outlives every destructor that runs before the removal.
char g_sSpoolDir[] = "/tmp/acl-fuzz-spool-XXXXXX";

void RemoveSpoolDir()
{
    for (const char* sFile : kFiles) {
        std::remove((std::string(g_sSpoolDir) + "/" + sFile).c_str());
    }
    rmdir(g_sSpoolDir);
}

std::string SpoolDir()
{
    static const bool s_bMade = [] {
        FUZZ_CHECK(mkdtemp(g_sSpoolDir) != nullptr);
        std::atexit(RemoveSpoolDir);
        return true;
    }();
    return s_bMade ? g_sSpoolDir : "";
}

void WriteFile(const std::string& strName, const std::string& strContent)
{
    std::ofstream(SpoolDir() + "/" + strName, std::ios::binary | std::ios::trunc) << strContent;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, std::size_t uiSize)
{
    const std::string strInput(reinterpret_cast<const char*>(pData), uiSize);
    std::size_t uiAt = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::size_t uiEnd = i < 3 ? std::min(strInput.find('\0', uiAt), strInput.size()) : strInput.size();
        WriteFile(kFiles[i], strInput.substr(uiAt, uiEnd - uiAt));
        uiAt = std::min(uiEnd + 1, strInput.size());
    }
    std::remove((SpoolDir() + "/lock").c_str());
    std::remove((SpoolDir() + "/incarnation.new").c_str());
    try {
        CAckSpool spool(SpoolDir(), 1024 * 1024);
        uint64_t ullPrevious = 0;
        for (const CAckSpool::T_RECORD& record : spool.Unconfirmed()) {
            FUZZ_CHECK(record.ullSeq > ullPrevious && record.ullSeq < spool.NextSequence());
            FUZZ_CHECK(record.strLine.find('\n') == std::string::npos);
            const std::string strTravels = CAckSpool::Format(record);
            FUZZ_CHECK(strTravels.find('\n') == strTravels.size() - 1);
            ullPrevious = record.ullSeq;
        }
    } catch (const std::runtime_error&) {
    }
    return 0;
}
