/*
 * Drains a shell command's pipe block by block into one string.
 */
#include "tests/support/CommandOutput.h"

#include <cstdio>

std::string CommandOutput(const std::string& strCommand)
{
    std::string strOutput;
    FILE* pPipe = popen(strCommand.c_str(), "r");
    if (pPipe == nullptr) {
        return strOutput;
    }
    char sBuffer[512];
    size_t uiRead = 0;
    while ((uiRead = fread(sBuffer, 1, sizeof(sBuffer), pPipe)) > 0) {
        // The explicit length is needed because fread adds no terminating zero.
        strOutput.append(sBuffer, uiRead);
    }
    pclose(pPipe);
    return strOutput;
}
