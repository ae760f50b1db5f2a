/*
 * Puts a pipe in place of descriptors 1 and 2, and runs a thread that copies what arrives to the
 * original standard error and hands each complete line to a callback. The constructor starts the
 * reader before redirecting, and the destructor restores the descriptors before stopping it. A
 * second pipe carries the stop signal, so the reader can wait for data and for the end in one
 * poll.
 */
#include "aclhost/ErrorStreamTee.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

const std::size_t CErrorStreamTee::kMaxLineLength;

namespace {

// Resets the descriptor to -1, so closing it again does nothing.
void CloseIfOpen(int& fd)
{
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

}  // namespace

CErrorStreamTee::CErrorStreamTee(FnLine fnLine) : m_fnLine(std::move(fnLine))
{
    int fdPipe[2] = {-1, -1};
    if (pipe2(fdPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("cannot make a pipe for standard error: ") + std::strerror(errno));
    }
    if (pipe2(m_fdStop, O_CLOEXEC) != 0) {
        // Saved first, because close may change errno.
        const int iError = errno;
        close(fdPipe[0]);
        close(fdPipe[1]);
        throw std::runtime_error(std::string("cannot make a pipe for standard error: ") + std::strerror(iError));
    }
    m_fdPipe = fdPipe[0];
    // Only the read end stops blocking, which lets the final drain see an empty pipe as EAGAIN
    // instead of waiting; writers still block when the pipe is full.
    fcntl(m_fdPipe, F_SETFL, fcntl(m_fdPipe, F_GETFL) | O_NONBLOCK);
    // The copies are numbered 3 or higher, so they cannot land on a standard descriptor that
    // happens to be closed.
    m_fdOriginalOut = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    m_fdOriginalErr = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    // The reader runs before anything writes into the pipe, which would otherwise fill and hold
    // the process.
    try {
        m_thread = std::thread(&CErrorStreamTee::Forward, this);
    } catch (const std::system_error&) {
        // A constructor that throws gets no destructor call, so the descriptors are closed by
        // hand.
        close(fdPipe[1]);
        CloseAll();
        throw std::runtime_error("cannot start the thread that passes standard error on");
    }
    // Text buffered so far belongs to the old destinations and must leave before the switch.
    std::fflush(stdout);
    std::fflush(stderr);
    // The pipe's only writers are the two descriptors, so it ends once they are put back.
    dup2(fdPipe[1], STDOUT_FILENO);
    dup2(fdPipe[1], STDERR_FILENO);
    close(fdPipe[1]);
}

CErrorStreamTee::~CErrorStreamTee()
{
    // Buffered text must enter the pipe while 1 and 2 still lead there and the reader is running.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(m_fdOriginalOut, STDOUT_FILENO);
    dup2(m_fdOriginalErr, STDERR_FILENO);
    const char cStop = 0;
    while (write(m_fdStop[1], &cStop, 1) < 0 && errno == EINTR) {
    }
    // The thread uses the descriptors until it ends, so they are closed only after the join.
    m_thread.join();
    CloseAll();
}

void CErrorStreamTee::CloseAll()
{
    CloseIfOpen(m_fdOriginalOut);
    CloseIfOpen(m_fdOriginalErr);
    CloseIfOpen(m_fdPipe);
    CloseIfOpen(m_fdStop[0]);
    CloseIfOpen(m_fdStop[1]);
}

// Once told to stop, what the pipe holds is all that was written before the descriptors went
// back (a process started meanwhile may still hold a writer, so the end of the pipe is not
// waited for).
void CErrorStreamTee::Forward()
{
    for (;;) {
        pollfd fds[2] = {{m_fdPipe, POLLIN, 0}, {m_fdStop[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            continue;
        }
        // Tested before the data, so that output arriving together with the stop byte is drained
        // and not left behind.
        if (fds[1].revents != 0) {
            while (PassOn(true)) {
            }
            return;
        }
        if (fds[0].revents != 0 && !PassOn(false)) {
            return;
        }
    }
}

// Answers whether to go on reading. An empty pipe (EAGAIN) ends a drain but otherwise just sends
// Forward back to poll; a read of zero bytes, with no writer left, ends both.
bool CErrorStreamTee::PassOn(bool bDraining)
{
    char sBuffer[16 * 1024];
    const ssize_t iRead = read(m_fdPipe, sBuffer, sizeof sBuffer);
    if (iRead < 0) {
        return errno == EINTR || (!bDraining && errno == EAGAIN);
    }
    if (iRead == 0) {
        return false;
    }
    // Text from both descriptors goes to standard error, written before the callback sees its
    // lines. The callback runs on the reader thread.
    WriteOriginal(sBuffer, static_cast<std::size_t>(iRead));
    SplitLines(sBuffer, static_cast<std::size_t>(iRead));
    return true;
}

void CErrorStreamTee::WriteOriginal(const char* pData, std::size_t uiLength)
{
    while (uiLength > 0) {
        const ssize_t iWritten = write(m_fdOriginalErr, pData, uiLength);
        if (iWritten < 0 && errno == EINTR) {
            continue;
        }
        // The rest of this chunk is given up if the original cannot take it; its lines still go to
        // the callback.
        if (iWritten <= 0) {
            return;
        }
        pData += iWritten;
        uiLength -= static_cast<std::size_t>(iWritten);
    }
}

// Lines may span reads: "ab\ncd" followed by "e\n" gives the callback "ab" and then "cde". Text
// after the last line feed waits in m_strPartial.
void CErrorStreamTee::SplitLines(const char* pData, std::size_t uiLength)
{
    const char* pEnd = pData + uiLength;
    while (pData < pEnd) {
        const char* pFeed = static_cast<const char*>(std::memchr(pData, '\n', static_cast<std::size_t>(pEnd - pData)));
        const char* pStop = pFeed != nullptr ? pFeed : pEnd;
        const std::size_t uiPart = static_cast<std::size_t>(pStop - pData);
        if (!m_bPartialTooLong && m_strPartial.size() + uiPart <= kMaxLineLength) {
            m_strPartial.append(pData, uiPart);
        } else {
            // A line over the limit is kept from the callback entirely, not cut short. The flag
            // lasts until its line feed, so its tail is not taken for a line of its own.
            m_bPartialTooLong = true;
            m_strPartial.clear();
        }
        if (pFeed == nullptr) {
            return;
        }
        if (!m_bPartialTooLong) {
            m_fnLine(m_strPartial);
        }
        m_strPartial.clear();
        m_bPartialTooLong = false;
        pData = pFeed + 1;
    }
}
