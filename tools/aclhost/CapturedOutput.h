// Internal: the plug-in's diagnostic lines held back while `validate` checks a settings file.
#ifndef TOOLS_ACLHOST_CAPTURED_OUTPUT_H
#define TOOLS_ACLHOST_CAPTURED_OUTPUT_H

#include <string>

// While it lives, the process's descriptors 1 and 2 (where the plug-in writes its diagnostic
// lines; aclhost's own output has a stream of its own) point at a temporary file. Finish puts
// them back and answers what was written; a capture never finished (an exception) is written to
// standard error as it was, so nothing said is lost.
class CCapturedOutput {
public:
    CCapturedOutput();
    ~CCapturedOutput();
    CCapturedOutput(const CCapturedOutput&) = delete;
    CCapturedOutput& operator=(const CCapturedOutput&) = delete;

    std::string Finish();

private:
    void Restore();

    int m_fdFile;
    int m_fdOut;
    int m_fdErr;
};

#endif
