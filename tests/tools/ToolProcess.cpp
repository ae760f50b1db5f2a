/*
 * Runs a program as a child process with its output going to temporary files, and gives tests the
 * means to wait for it and read what it said. Because the output is in files, it can be read again
 * from the start at any time, while the child runs or after it has ended, and the child never
 * blocks on a full pipe. Waiting is done by polling, both for the exit and for expected text. The
 * free functions and the scratch folder serve the same tests with files, lines and programs.
 */
#include "tests/tools/ToolProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

const std::chrono::milliseconds kPollStep(20);

int OpenForChild(const std::string& strPath)
{
    return open(strPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

}  // namespace

CToolProcess::CToolProcess(const std::string& strProgram, const std::vector<std::string>& vArgs, int fdStdout,
                           int fdStdin)
{
    // The process ID keeps test programs running at once apart, and the serial keeps the objects
    // within one program apart.
    static int s_iSerial = 0;
    std::string strBase = std::filesystem::temp_directory_path().string() + "/tools_test_" +
                          std::to_string(getpid()) + "_" + std::to_string(++s_iSerial);
    m_strStdout = strBase + ".out";
    m_strStderr = strBase + ".err";
    // The pointers lead into strProgram and vArgs, which outlive the call to execv. The array is
    // built before the fork so that the child, which may be forked from a program with several
    // threads, need not allocate memory.
    std::vector<char*> vArgv;
    vArgv.push_back(const_cast<char*>(strProgram.c_str()));
    for (const std::string& strArg : vArgs) {
        vArgv.push_back(const_cast<char*>(strArg.c_str()));
    }
    vArgv.push_back(nullptr);
    // A descriptor of the caller's is duplicated, so that the close below ends only the copy. The
    // output then goes there, and the file that ReadStdout looks for is not made.
    int fdOut = fdStdout >= 0 ? dup(fdStdout) : OpenForChild(m_strStdout);
    int fdErr = OpenForChild(m_strStderr);
    m_iPid = fork();
    if (m_iPid == 0) {
        dup2(fdOut, STDOUT_FILENO);
        dup2(fdErr, STDERR_FILENO);
        if (fdStdin >= 0) {
            dup2(fdStdin, STDIN_FILENO);
        }
        execv(strProgram.c_str(), vArgv.data());
        // Reached only when execv fails. _exit leaves out the exit handlers and stream buffers
        // copied from the parent, and Wait reports 127.
        _exit(127);
    }
    close(fdOut);
    close(fdErr);
    if (m_iPid < 0) {
        throw std::runtime_error("fork failed");
    }
}

CToolProcess::~CToolProcess()
{
    // A negative m_iExit means the child has not been collected yet. Once it has been, its process
    // ID may belong to another process and must not be killed.
    if (m_iExit < 0 && m_iPid > 0) {
        kill(m_iPid, SIGKILL);
        waitpid(m_iPid, nullptr, 0);
    }
    std::remove(m_strStdout.c_str());
    std::remove(m_strStderr.c_str());
}

// For use only until Wait has answered an exit status; after that the ID is no longer the child's.
void CToolProcess::Signal(int iSignal) const
{
    kill(m_iPid, iSignal);
}

// Answers the exit status, or 128 plus the signal's number: a child ended by SIGKILL, 9, gives
// 137. At the timeout it answers -1 and leaves the child running, so Wait can be called again.
// Once known, the status is kept and answered at once.
int CToolProcess::Wait(std::chrono::milliseconds timeout)
{
    auto tEnd = std::chrono::steady_clock::now() + timeout;
    while (m_iExit < 0) {
        int iStatus = 0;
        pid_t iDone = waitpid(m_iPid, &iStatus, WNOHANG);
        if (iDone == m_iPid) {
            m_iExit = WIFEXITED(iStatus) ? WEXITSTATUS(iStatus) : 128 + WTERMSIG(iStatus);
            break;
        }
        if (std::chrono::steady_clock::now() >= tEnd) {
            return -1;
        }
        std::this_thread::sleep_for(kPollStep);
    }
    return m_iExit;
}

std::string CToolProcess::ReadStdout() const
{
    return ReadFile(m_strStdout);
}

std::string CToolProcess::ReadStdoutTail(std::size_t uiBytes) const
{
    std::ifstream in(m_strStdout, std::ios::binary | std::ios::ate);
    std::streamoff llSize = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    // Of 100 bytes with uiBytes 30, reading starts at 70; a file shorter than uiBytes is read
    // whole.
    std::streamoff llFrom = llSize > static_cast<std::streamoff>(uiBytes) ? llSize - static_cast<std::streamoff>(uiBytes) : 0;
    in.seekg(llFrom);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string CToolProcess::ReadStderr() const
{
    return ReadFile(m_strStderr);
}

// fnDone gets the whole output so far at each poll, and at least once even with a zero timeout. A
// child that ends early does not cut the wait short.
bool CToolProcess::WaitForStdout(const std::function<bool(const std::string&)>& fnDone,
                                 std::chrono::milliseconds timeout) const
{
    auto tEnd = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        bool bDone = fnDone(ReadStdout());
        if (bDone || std::chrono::steady_clock::now() >= tEnd) {
            return bDone;
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

bool CToolProcess::WaitForStderr(const std::string& strText, std::chrono::milliseconds timeout) const
{
    auto tEnd = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Reading everything anew at each poll finds strText even when the child wrote it in
        // several pieces.
        bool bDone = ReadStderr().find(strText) != std::string::npos;
        if (bDone || std::chrono::steady_clock::now() >= tEnd) {
            return bDone;
        }
        std::this_thread::sleep_for(kPollStep);
    }
}

CScratchDir::CScratchDir()
{
    std::string strTemplate = std::filesystem::temp_directory_path().string() + "/tools_test_XXXXXX";
    // mkdtemp writes the name it chose over the X's, so strTemplate holds the real path
    // afterwards.
    if (!mkdtemp(strTemplate.data())) {
        throw std::runtime_error("mkdtemp failed");
    }
    m_strPath = strTemplate;
}

CScratchDir::~CScratchDir()
{
    // With an error code remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code error;
    std::filesystem::remove_all(m_strPath, error);
}

std::string CScratchDir::Write(const std::string& strName, const std::string& strContent) const
{
    std::string strPath = m_strPath + "/" + strName;
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // when its path is returned. An existing file is overwritten; a folder within strName must
    // already exist.
    std::ofstream(strPath, std::ios::binary) << strContent;
    return strPath;
}

// A file that cannot be opened gives an empty string, the same as an empty file; callers that need
// to know check for that.
std::string ReadFile(const std::string& strPath)
{
    std::ifstream file(strPath, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A line end at the very end adds no empty line: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> SplitLines(const std::string& strText)
{
    std::vector<std::string> vLines;
    std::istringstream text(strText);
    for (std::string strLine; std::getline(text, strLine);) {
        vLines.push_back(strLine);
    }
    return vLines;
}

int CountOccurrences(const std::string& strText, const std::string& strNeedle)
{
    int iCount = 0;
    // Going on by one character counts overlapping matches too: "aa" is found twice in "aaa".
    for (std::size_t i = strText.find(strNeedle); i != std::string::npos; i = strText.find(strNeedle, i + 1)) {
        ++iCount;
    }
    return iCount;
}

std::string FindProgram(const std::string& strName)
{
    const char* sPath = std::getenv("PATH");
    const std::string strDirs = sPath != nullptr ? sPath : "/usr/bin:/bin";
    std::size_t uiStart = 0;
    while (uiStart <= strDirs.size()) {
        // The last entry has no colon after it, so the end of the text stands in. "/usr/bin:/bin"
        // has entries ending at 8 and 13; uiStart is then 14, past the size of 13, and the loop
        // ends.
        const std::size_t uiEnd = std::min(strDirs.find(':', uiStart), strDirs.size());
        const std::string strCandidate = strDirs.substr(uiStart, uiEnd - uiStart) + "/" + strName;
        if (access(strCandidate.c_str(), X_OK) == 0) {
            return strCandidate;
        }
        uiStart = uiEnd + 1;
    }
    return "";
}
