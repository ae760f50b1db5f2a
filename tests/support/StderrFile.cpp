/*
 * Points descriptor 2 at a temporary file and back again, so output that bypasses stdio is caught
 * too.
 */
#include "tests/support/StderrFile.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

CStderrFile::CStderrFile()
{
    char sPath[] = "/tmp/acl-stderr-XXXXXX";
    const int fd = mkstemp(sPath);
    m_strPath = sPath;
    // Flushed before the switch, so text buffered earlier goes to the old target and not into the
    // file.
    std::fflush(stderr);
    m_fdSaved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
}

CStderrFile::~CStderrFile()
{
    std::fflush(stderr);
    dup2(m_fdSaved, STDERR_FILENO);
    close(m_fdSaved);
    std::remove(m_strPath.c_str());
}

std::string CStderrFile::Read() const
{
    std::fflush(stderr);
    std::ostringstream text;
    text << std::ifstream(m_strPath).rdbuf();
    return text.str();
}
