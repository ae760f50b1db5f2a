// Internal: test support that runs aclhost and aclpeer as child processes and reads their output.
#ifndef TESTS_TOOLS_TOOL_PROCESS_H
#define TESTS_TOOLS_TOOL_PROCESS_H

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// A child with standard output and standard error in files of its own scratch directory; a
// child still running at destruction is killed.
class CToolProcess {
public:
    // fdStdout >= 0: the child's standard output is that descriptor (a pipe, say) instead of a file;
    // fdStdin >= 0: its standard input is that descriptor instead of the test's own.
    CToolProcess(const std::string& strProgram, const std::vector<std::string>& vArgs, int fdStdout = -1,
                 int fdStdin = -1);
    ~CToolProcess();
    CToolProcess(const CToolProcess&) = delete;
    CToolProcess& operator=(const CToolProcess&) = delete;

    void Signal(int iSignal) const;
    int GetPid() const { return m_iPid; }
    // The exit code, -1 when it did not end in time, 128+N when signal N ended it.
    int Wait(std::chrono::milliseconds timeout);
    std::string ReadStdout() const;
    // The last uiBytes of the output, for polling an output too large to read whole each time.
    std::string ReadStdoutTail(std::size_t uiBytes) const;
    std::string ReadStderr() const;
    // Polls the output until fnDone is true for it or the time-out passes; returns the last answer.
    bool WaitForStdout(const std::function<bool(const std::string&)>& fnDone, std::chrono::milliseconds timeout) const;
    bool WaitForStderr(const std::string& strText, std::chrono::milliseconds timeout) const;

private:
    std::string m_strStdout;
    std::string m_strStderr;
    int m_iPid = -1;
    int m_iExit = -1;
};

// A scratch directory removed with its files at destruction.
class CScratchDir {
public:
    CScratchDir();
    ~CScratchDir();
    const std::string& GetPath() const { return m_strPath; }
    std::string Write(const std::string& strName, const std::string& strContent) const;

private:
    std::string m_strPath;
};

std::string ReadFile(const std::string& strPath);
std::vector<std::string> SplitLines(const std::string& strText);
int CountOccurrences(const std::string& strText, const std::string& strNeedle);
// The program's path on PATH; empty when there is none (a test of it is then skipped).
std::string FindProgram(const std::string& strName);

#endif
