// Internal: the process's standard error sent to a file that a test reads while the model
// writes to it.
#ifndef TESTS_SUPPORT_STDERR_FILE_H
#define TESTS_SUPPORT_STDERR_FILE_H

#include <string>

// Standard error goes back where it was on destruction; the file is removed.
class CStderrFile {
public:
    CStderrFile();
    ~CStderrFile();
    CStderrFile(const CStderrFile&) = delete;
    CStderrFile& operator=(const CStderrFile&) = delete;

    std::string Read() const;

private:
    std::string m_strPath;
    int m_fdSaved;
};

#endif
