// Internal: what a shell command writes to standard output, for tests that read a program's report
// (nm, objdump, diff) of the built files.
#ifndef TESTS_SUPPORT_COMMAND_OUTPUT_H
#define TESTS_SUPPORT_COMMAND_OUTPUT_H

#include <string>

// Runs the command with /bin/sh; empty when it cannot be started.
std::string CommandOutput(const std::string& strCommand);

#endif
