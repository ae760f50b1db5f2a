/*
 * Diverts the whole process's stdout and stderr into a temporary file until Finish puts them back
 * and returns the text. If Finish was not called, the destructor calls it and prints the text to
 * stderr.
 */
#include "aclhost/CapturedOutput.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

CCapturedOutput::CCapturedOutput() : m_fdFile(-1), m_fdOut(-1), m_fdErr(-1)
{
    char sPath[] = "/tmp/aclhost-validate-XXXXXX";
    m_fdFile = mkstemp(sPath);
    if (m_fdFile < 0) {
        return;  // nothing is held back, the lines come as they are said
    }
    // The file lives on without a name until its descriptor is closed, so nothing is left behind.
    unlink(sPath);
    // Text buffered earlier must reach the real outputs before they are diverted.
    std::fflush(stdout);
    std::fflush(stderr);
    m_fdOut = dup(STDOUT_FILENO);
    m_fdErr = dup(STDERR_FILENO);
    dup2(m_fdFile, STDOUT_FILENO);
    dup2(m_fdFile, STDERR_FILENO);
}

CCapturedOutput::~CCapturedOutput()
{
    if (m_fdFile >= 0) {
        const std::string strSaid = Finish();
        std::fputs(strSaid.c_str(), stderr);
    }
}

std::string CCapturedOutput::Finish()
{
    if (m_fdFile < 0) {
        return std::string();
    }
    Restore();
    std::string strSaid;
    char sBuffer[4096];
    ssize_t iRead = 0;
    lseek(m_fdFile, 0, SEEK_SET);
    while ((iRead = read(m_fdFile, sBuffer, sizeof sBuffer)) > 0) {
        strSaid.append(sBuffer, static_cast<std::size_t>(iRead));
    }
    close(m_fdFile);
    m_fdFile = -1;
    return strSaid;
}

void CCapturedOutput::Restore()
{
    // Flushed before the descriptors switch back, or buffered text would miss the file.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(m_fdOut, STDOUT_FILENO);
    dup2(m_fdErr, STDERR_FILENO);
    close(m_fdOut);
    close(m_fdErr);
}
