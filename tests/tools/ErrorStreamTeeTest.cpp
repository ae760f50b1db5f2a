// serve's tee of its standard error: every byte written to descriptors 1 and 2 reaches the
// original standard error unchanged and in order, complete lines reach the reader as well, and a
// standard error that fails costs the lines nothing and holds nothing up.
#include "aclhost/ErrorStreamTee.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

// While it lives, descriptor 2 is a pipe read by a thread of its own; Finish puts it back and
// answers what came through.
class CCapturedError {
public:
    CCapturedError()
    {
        int fdPipe[2];
        if (pipe2(fdPipe, O_CLOEXEC) != 0) {
            return;
        }
        m_fdRead = fdPipe[0];
        m_fdSaved = dup(STDERR_FILENO);
        dup2(fdPipe[1], STDERR_FILENO);
        close(fdPipe[1]);
        m_thread = std::thread([this]() {
            char sBuffer[4096];
            for (ssize_t iRead; (iRead = read(m_fdRead, sBuffer, sizeof sBuffer)) > 0;) {
                m_strSaid.append(sBuffer, static_cast<std::size_t>(iRead));
            }
        });
    }
    ~CCapturedError() { Finish(); }

    // Closes the reading end first: the standard error the tee finds is then a broken pipe.
    void Break()
    {
        Finish();
        int fdPipe[2];
        if (pipe2(fdPipe, O_CLOEXEC) == 0) {
            close(fdPipe[0]);
            m_fdSaved = dup(STDERR_FILENO);
            dup2(fdPipe[1], STDERR_FILENO);
            close(fdPipe[1]);
        }
    }

    std::string Finish()
    {
        if (m_fdSaved >= 0) {
            dup2(m_fdSaved, STDERR_FILENO);
            close(m_fdSaved);
            m_fdSaved = -1;
        }
        if (m_thread.joinable()) {
            m_thread.join();
            close(m_fdRead);
        }
        return m_strSaid;
    }

private:
    int m_fdRead = -1;
    int m_fdSaved = -1;
    std::string m_strSaid;
    std::thread m_thread;
};

void WriteAll(int fd, const std::string& strBytes)
{
    ASSERT_EQ(write(fd, strBytes.data(), strBytes.size()), static_cast<ssize_t>(strBytes.size()));
}

TEST(ErrorStreamTee, PassesEveryByteOnInOrderAndHandsOnEachCompleteLine)
{
    std::vector<std::string> vLines;
    std::string strExpected;
    CCapturedError captured;
    {
        CErrorStreamTee tee([&vLines](const std::string& strLine) { vLines.push_back(strLine); });
        // Far more than a pipe holds, from both descriptors by turns, with lines torn across writes.
        for (int i = 0; i < 20000; ++i) {
            const std::string strLine = "line " + std::to_string(i) + (i % 2 == 0 ? " on 2" : " on 1") + "\n";
            const int fd = i % 2 == 0 ? STDERR_FILENO : STDOUT_FILENO;
            WriteAll(fd, strLine.substr(0, 3));
            WriteAll(fd, strLine.substr(3));
            strExpected += strLine;
        }
        std::fprintf(stderr, "last, said through the stream\nno line end");
        strExpected += "last, said through the stream\nno line end";
    }
    const std::string strSaid = captured.Finish();
    EXPECT_EQ(strSaid.size(), strExpected.size());
    EXPECT_TRUE(strSaid == strExpected) << "the bytes passed on differ from those written";
    ASSERT_EQ(vLines.size(), 20001u);
    EXPECT_EQ(vLines[0], "line 0 on 2");
    EXPECT_EQ(vLines[19999], "line 19999 on 1");
    EXPECT_EQ(vLines.back(), "last, said through the stream");
}

// Whether descriptor 2 is the file of fdFile again.
bool IsStandardErrorOf(int fdFile)
{
    struct stat statErr = {};
    struct stat statFile = {};
    return fstat(STDERR_FILENO, &statErr) == 0 && fstat(fdFile, &statFile) == 0 && statErr.st_ino == statFile.st_ino &&
           statErr.st_dev == statFile.st_dev;
}

// The reader of the lines holds the tee at the first line until descriptor 2 has been put back,
// so that the rest is still in the pipe when the tee is told to stop.
TEST(ErrorStreamTee, WhatThePipeStillHoldsAtTheEndIsPassedOnBeforeItGoes)
{
    std::vector<std::string> vLines;
    std::string strExpected;
    CCapturedError captured;
    const int fdCapture = dup(STDERR_FILENO);
    {
        CErrorStreamTee tee([&vLines, fdCapture](const std::string& strLine) {
            const auto tGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (vLines.empty() && !IsStandardErrorOf(fdCapture) && std::chrono::steady_clock::now() < tGiveUp) {
                std::this_thread::yield();
            }
            vLines.push_back(strLine);
        });
        // Less than the pipe holds, so that the writes never wait for the held reader.
        for (int i = 0; i < 2000; ++i) {
            const std::string strLine = "line " + std::to_string(i) + "\n";
            WriteAll(STDERR_FILENO, strLine);
            strExpected += strLine;
        }
    }
    close(fdCapture);
    EXPECT_TRUE(captured.Finish() == strExpected) << "the bytes passed on differ from those written";
    EXPECT_EQ(vLines.size(), 2000u);
}

TEST(ErrorStreamTee, AStandardErrorThatFailsCostsTheLinesNothingAndHoldsNothingUp)
{
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> vLines;
    CCapturedError captured;
    captured.Break();
    {
        CErrorStreamTee tee([&vLines](const std::string& strLine) { vLines.push_back(strLine); });
        for (int i = 0; i < 20000; ++i) {
            WriteAll(STDERR_FILENO, "line " + std::to_string(i) + "\n");
        }
    }
    captured.Finish();
    ASSERT_EQ(vLines.size(), 20000u);
    EXPECT_EQ(vLines.back(), "line 19999");
}

}  // namespace
