// Internal: `serve`'s hold on the process's standard error, so that the console can read the
// plug-in's diagnostic lines, the host interface's only word on who its sender is.
#ifndef TOOLS_ACLHOST_ERROR_STREAM_TEE_H
#define TOOLS_ACLHOST_ERROR_STREAM_TEE_H

#include <functional>
#include <string>
#include <thread>

// While it lives, descriptors 1 and 2 (the plug-in's lines, and aclhost's own on standard error)
// write into a pipe; a thread passes every byte on unchanged and in order to the standard error
// the process had, and hands each complete line to fnLine as well. A write there that fails drops
// those bytes and the pipe is read on, so the host is never held by a broken standard error. The
// destructor puts both descriptors back and forwards what is still in the pipe before it returns.
class CErrorStreamTee {
public:
    using FnLine = std::function<void(const std::string& strLine)>;
    // A line longer than this is passed on whole but not handed to fnLine.
    static const std::size_t kMaxLineLength = 64 * 1024;

    // Throws std::runtime_error when the pipe or the thread cannot be made; the descriptors are
    // then untouched.
    explicit CErrorStreamTee(FnLine fnLine);
    ~CErrorStreamTee();
    CErrorStreamTee(const CErrorStreamTee&) = delete;
    CErrorStreamTee& operator=(const CErrorStreamTee&) = delete;

private:
    void CloseAll();
    void Forward();
    // False once the pipe has ended (every writer gone) or, when draining, once it is empty.
    bool PassOn(bool bDraining);
    void WriteOriginal(const char* pData, std::size_t uiLength);
    void SplitLines(const char* pData, std::size_t uiLength);

    FnLine m_fnLine;
    int m_fdOriginalOut = -1;
    int m_fdOriginalErr = -1;
    int m_fdPipe = -1;  // the read end
    int m_fdStop[2] = {-1, -1};
    std::string m_strPartial;
    bool m_bPartialTooLong = false;
    std::thread m_thread;
};

#endif
