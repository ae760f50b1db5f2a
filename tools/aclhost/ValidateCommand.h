// Internal: `aclhost validate`: applies a settings file to a fresh model and reports rejections.
#ifndef TOOLS_ACLHOST_VALIDATE_COMMAND_H
#define TOOLS_ACLHOST_VALIDATE_COMMAND_H

#include <cstdio>
#include <string>

class CValidateCommand {
public:
    // 0 when every value was accepted, 1 when any was rejected (each named on pErr).
    static int Run(const std::string& strLibrary, const std::string& strConfig, FILE* pOut, FILE* pErr);
};

#endif
