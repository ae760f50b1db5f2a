// A source sent with a spool, started again: where a file goes on, for each way it may have
// changed in between, and past lines a killed run spooled but had not yet marked; what standard
// input takes from a pipe that outlived the killed run.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "aclpeer/AckSpool.h"
#include "aclpeer/FileLineSource.h"
#include "aclpeer/FileReader.h"
#include "aclpeer/SourceRegistry.h"
#include "aclpeer/StdinLineSource.h"
#include "tests/support/Wait.h"
#include "tests/tools/ToolProcess.h"

namespace {

class SourceResumeTest : public testing::Test {
protected:

    void Write(const std::string& strPath, const std::string& strText, std::ios::openmode mode = std::ios::trunc) const
    {
        std::ofstream(strPath, std::ios::binary | mode) << strText;
    }

    // A first run spools and marks uiMarked lines, then spools uiUnmarked more and is killed.
    void FirstRun(std::size_t uiMarked, std::size_t uiUnmarked) const
    {
        CAckSpool spool(m_strSpool);
        CSourceRegistry registry(spool);
        CFileLineSource file(m_strFile, false);
        file.Resume(registry, spool);
        std::string strLine;
        for (std::size_t i = 0; i < uiMarked + uiUnmarked; ++i) {
            ASSERT_TRUE(file.Next(strLine));
            ASSERT_TRUE(spool.Append(strLine));
            if (i + 1 == uiMarked) {
                file.Spooled(spool.NextSequence() - 1);
            }
        }
    }

    // What the next run sends.
    std::vector<std::string> NextRun() const
    {
        CAckSpool spool(m_strSpool);
        CSourceRegistry registry(spool);
        CFileLineSource file(m_strFile, false);
        file.Resume(registry, spool);
        std::vector<std::string> vLines;
        std::string strLine;
        while (file.Next(strLine)) {
            vLines.push_back(strLine);
        }
        return vLines;
    }

    CScratchDir m_dir;
    const std::string m_strRoot = m_dir.GetPath();
    const std::string m_strSpool = m_strRoot + "/spool";
    const std::string m_strFile = m_strRoot + "/events.txt";
};

// What a call wrote to standard error.
template <typename F>
std::string StderrOf(F fnCall)
{
    testing::internal::CaptureStderr();
    fnCall();
    return testing::internal::GetCapturedStderr();
}

// "DIR/position" with its byte offset set to ullOffset, as a hand would edit it.
void EditMarkedOffset(const std::string& strSpool, uint64_t ullOffset)
{
    std::string strMark = ReadFile(strSpool + "/position");
    char sOffset[21];
    std::snprintf(sOffset, sizeof sOffset, "%020llu", static_cast<unsigned long long>(ullOffset));
    strMark.replace(4 * 21, 20, sOffset);
    std::ofstream(strSpool + "/position", std::ios::binary | std::ios::trunc) << strMark;
}

using Lines = std::vector<std::string>;

}  // namespace

TEST_F(SourceResumeTest, GoesOnWhereTheLastRunStoppedUnlessTheFileIsAnotherOrChangedBeforeThere)
{
    enum E_CHANGE { eKeep, eAppend, eRewrite, eReplace };  // eReplace: a new file renamed over it
    const struct {
        const char* sName;
        std::size_t uiMarked;    // lines the first run spooled and marked
        std::size_t uiUnmarked;  // lines it spooled after its last mark
        E_CHANGE eChange;
        const char* sText;
        Lines vSent;
    } kCases[] = {
        {"unchanged", 2, 0, eKeep, "", {"c"}},
        {"lines appended", 2, 0, eAppend, "d\n", {"c", "d"}},
        {"killed after spooling a line it had not marked", 2, 1, eKeep, "", {}},
        {"killed before its first mark", 0, 2, eKeep, "", {"c"}},
        {"that, and lines appended", 2, 1, eAppend, "d\n", {"d"}},
        {"cut shorter than the mark", 2, 0, eRewrite, "a\n", {"a"}},
        {"other bytes before the mark", 2, 0, eRewrite, "x\nb\nc\n", {"x", "b", "c"}},
        {"the unmarked line changed", 2, 1, eRewrite, "a\nb\nC\n", {"a", "b", "C"}},
        {"replaced by a copy under the same name", 2, 0, eReplace, "a\nb\nc\n", {"a", "b", "c"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.sName);
        ASSERT_EQ(std::system(("rm -rf " + m_strSpool).c_str()), 0);
        Write(m_strFile, "a\nb\nc\n");
        FirstRun(c.uiMarked, c.uiUnmarked);
        if (c.eChange == eAppend || c.eChange == eRewrite) {
            Write(m_strFile, c.sText, c.eChange == eAppend ? std::ios::app : std::ios::trunc);
        } else if (c.eChange == eReplace) {
            Write(m_strRoot + "/copy.txt", c.sText);
            ASSERT_EQ(rename((m_strRoot + "/copy.txt").c_str(), m_strFile.c_str()), 0);
        }
        EXPECT_EQ(NextRun(), c.vSent);
    }
}

// The mark hashes the file's first 4 KiB and the 4 KiB before the mark: a file rewritten in place
// behind an unchanged head, or a mark moved off a line's end, is sent from its start and said,
// never resumed in a wrong place.
TEST_F(SourceResumeTest, AFileRewrittenBehindItsHeadOrAMarkMovedOffALinesEndIsSentFromItsStart)
{
    std::string strHead;
    while (strHead.size() < 8192) {
        strHead += "the same head line\n";
    }
    const std::size_t uiHeadLines = strHead.size() / std::string("the same head line\n").size();
    const struct {
        const char* sName;
        bool bMoveMark;
        const char* sRewrite;  // the file's text after the head, rewritten in place
    } kCases[] = {
        {"rewritten in place behind the same first 8 KiB", false, "ALPHA\nBRAVO\nCHARLIE\nDELTA\n"},
        {"the mark moved two bytes back, into a line", true, nullptr},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.sName);
        ASSERT_EQ(std::system(("rm -rf " + m_strSpool).c_str()), 0);
        Write(m_strFile, strHead + "alpha\nbravo\ncharlie\n");
        FirstRun(uiHeadLines + 2, 0);
        if (c.bMoveMark) {
            EditMarkedOffset(m_strSpool, strHead.size() + std::string("alpha\nbravo\n").size() - 2);
        } else {
            Write(m_strFile, strHead + c.sRewrite);
        }
        std::vector<std::string> vSent;
        const std::string strSaid = StderrOf([&] { vSent = NextRun(); });
        EXPECT_NE(strSaid.find("has changed before byte"), std::string::npos) << strSaid;
        ASSERT_GT(vSent.size(), uiHeadLines);
        EXPECT_EQ(vSent.front(), "the same head line") << "from its start";
        EXPECT_EQ(vSent[uiHeadLines], c.bMoveMark ? "alpha" : "ALPHA");
    }
}

// Offsets, sizes and marks past 4 GiB are exact: a sparse file resumed beyond it.
TEST_F(SourceResumeTest, AFileGoesOnAtAMarkBeyondFourGiB)
{
    const uint64_t ullHole = 5ull * 1024 * 1024 * 1024;
    Write(m_strFile, "first\n");
    ASSERT_EQ(std::system(("truncate -s " + std::to_string(ullHole) + " " + m_strFile).c_str()), 0);
    Write(m_strFile, "\nbeyond\n", std::ios::app);
    {
        CAckSpool spool(m_strSpool);
        CSourceRegistry registry(spool);
        CFileReader reader(m_strFile);
        EXPECT_EQ(reader.Size(), ullHole + 8);
        reader.Seek(ullHole + 1, 2);
        registry.Save(reader.Mark(spool.HighestSpooled()));
    }
    Write(m_strFile, "last\n", std::ios::app);
    std::vector<std::string> vSent;
    const std::string strSaid = StderrOf([&] { vSent = NextRun(); });
    EXPECT_EQ(vSent, (Lines{"beyond", "last"}));
    EXPECT_NE(strSaid.find("goes on at byte " + std::to_string(ullHole + 1)), std::string::npos) << strSaid;
    {
        CAckSpool spool(m_strSpool);
        CSourceRegistry registry(spool);
        CFileLineSource file(m_strFile, false);
        file.Resume(registry, spool);
        std::string strLine;
        while (file.Next(strLine)) {
        }
        file.Spooled(spool.HighestSpooled());
    }
    CAckSpool spool(m_strSpool);
    CSourceRegistry registry(spool);
    T_SOURCE_MARK mark;
    ASSERT_TRUE(registry.Load(mark));
    EXPECT_EQ(mark.ullOffset, ullHole + 13);
    EXPECT_EQ(mark.ullLine, 4u);
}

// The name holds another file at the restart: the marked one is found beside it whatever the
// rotation named it, and its rest goes first, then the files rotated after it, then the new one.
TEST_F(SourceResumeTest, ARotatedFileIsFoundBesideTheNameAndAGoneOneIsNamedWithItsGap)
{
    const struct {
        const char* sName;
        std::vector<const char*> vShell;  // run in the folder after the first run
        Lines vSent;
        const char* sSaid;
    } kCases[] = {
        {"rotated once", {"mv events.txt events.txt.1", "printf 'd\\n' > events.txt"}, {"c", "d"}, "is now"},
        {"rotated under a date",
         {"mv events.txt events.txt-20270104", "printf 'd\\n' > events.txt"},
         {"c", "d"},
         "is now"},
        {"rotated twice",
         {"mv events.txt events.txt.1", "printf 'x\\n' > events.txt", "mv events.txt.1 events.txt.2",
          "mv events.txt events.txt.1", "printf 'd\\n' > events.txt"},
         {"c", "x", "d"},
         "is now"},
        {"rotated, the rotated file compressed away",
         // the new file made first, so it cannot get the old one's inode
         {"printf 'd\\n' > new.txt", "mv events.txt events.txt.1", "mv new.txt events.txt", "gzip events.txt.1"},
         {"d"},
         "is gone: its lines from line 3 (byte 4) on were not sent; that run had read 2 byte(s) of them (1 whole "
         "line(s))"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.sName);
        ASSERT_EQ(std::system(("rm -rf " + m_strSpool + " " + m_strRoot + "/events.txt*").c_str()), 0);
        Write(m_strFile, "a\nb\nc\n");
        FirstRun(2, 0);
        for (const char* sCommand : c.vShell) {
            ASSERT_EQ(std::system(("cd " + m_strRoot + " && " + sCommand).c_str()), 0) << sCommand;
        }
        std::vector<std::string> vSent;
        const std::string strSaid = StderrOf([&] { vSent = NextRun(); });
        EXPECT_EQ(vSent, c.vSent) << strSaid;
        EXPECT_NE(strSaid.find(c.sSaid), std::string::npos) << strSaid;
    }
}

TEST_F(SourceResumeTest, AFileWithoutAMarkOrAnUnreadableMarkIsSaidPlainly)
{
    Write(m_strFile, "a\n");
    EXPECT_EQ(NextRun(), (Lines{"a"})) << "no mark yet: from the start";
    Write(m_strSpool + "/position", "not a position\n");
    try {
        CAckSpool spool(m_strSpool);
        CSourceRegistry registry(spool);
        ADD_FAILURE() << "a foreign position file was read";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "spool " + m_strSpool + "/position: is not a source position");
    }
}

namespace {

// A pipe the test writes into; the read end stays open across the runs, as a FIFO's would.
class CTestPipe {
public:
    CTestPipe() { EXPECT_EQ(pipe2(m_aiFd, O_CLOEXEC), 0); }
    ~CTestPipe()
    {
        CloseWriter();
        close(m_aiFd[0]);
    }
    int Reader() const { return m_aiFd[0]; }
    void Write(const std::string& strText) const
    {
        EXPECT_EQ(write(m_aiFd[1], strText.data(), strText.size()), static_cast<ssize_t>(strText.size()));
    }
    void CloseWriter()
    {
        if (m_aiFd[1] >= 0) {
            close(m_aiFd[1]);
            m_aiFd[1] = -1;
        }
    }

private:
    int m_aiFd[2] = {-1, -1};
};

// One run of a sender on the spool, reading the pipe.
struct T_STDIN_RUN {
    T_STDIN_RUN(const std::string& strSpool, int fd) : spool(strSpool), registry(spool), input(fd)
    {
        input.Resume(registry, spool);
    }
    CAckSpool spool;
    CSourceRegistry registry;
    CStdinLineSource input;
};

// The lines the source has now, until it has none.
std::vector<std::string> LinesNow(CStdinLineSource& source, CAckSpool& spool)
{
    std::vector<std::string> vLines;
    std::string strLine;
    while (source.Next(strLine)) {
        vLines.push_back(strLine);
        spool.Append(strLine);
        source.Spooled(spool.NextSequence() - 1);
    }
    return vLines;
}

}  // namespace

TEST_F(SourceResumeTest, StandardInputLeavesInThePipeWhatWasNotSpooledAndTakesWhatAKilledRunSpooled)
{
    CTestPipe pipe;
    pipe.Write("a\nb\nc\nd\n");
    {
        SCOPED_TRACE("the run that is killed after spooling c, before taking it from the pipe");
        T_STDIN_RUN killed(m_strSpool, pipe.Reader());
        std::string strLine;
        for (const char* sExpected : {"a", "b", "c"}) {
            ASSERT_TRUE(killed.input.Next(strLine));
            ASSERT_EQ(strLine, sExpected);
            ASSERT_TRUE(killed.spool.Append(strLine));
            if (strLine != "c") {
                killed.input.Spooled(killed.spool.NextSequence() - 1);
            }
        }
    }
    T_STDIN_RUN next(m_strSpool, pipe.Reader());
    EXPECT_EQ(LinesNow(next.input, next.spool), (Lines{"d"})) << "c was spooled, d was still in the pipe";
    pipe.Write("e\nlast without a line feed");
    pipe.CloseWriter();
    EXPECT_EQ(LinesNow(next.input, next.spool), (Lines{"e", "last without a line feed"}));
    EXPECT_TRUE(next.input.IsEnded());
}

TEST_F(SourceResumeTest, StandardInputOnAnotherPipeTakesNothingForTheLastRun)
{
    {
        CTestPipe first;
        first.Write("a\n");
        T_STDIN_RUN killed(m_strSpool, first.Reader());
        std::string strLine;
        ASSERT_TRUE(killed.input.Next(strLine));
        ASSERT_TRUE(killed.spool.Append(strLine));  // killed before taking it
    }
    CTestPipe second;
    second.Write("a\nb\n");
    T_STDIN_RUN next(m_strSpool, second.Reader());
    EXPECT_EQ(LinesNow(next.input, next.spool), (Lines{"a", "b"}));
}

// The writer of a line longer than the pipe holds waits for room: the line is taken in parts and
// still handed out whole.
TEST_F(SourceResumeTest, StandardInputHandsOutWholeALineLongerThanThePipeHolds)
{
    CTestPipe pipe;
    const std::string strLong(2 * 1024 * 1024, 'x');
    std::thread writer([&pipe, &strLong] {
        pipe.Write(strLong + "\nnext\n");
        pipe.CloseWriter();
    });
    CAckSpool spool(m_strSpool);
    CStdinLineSource input(pipe.Reader());
    std::vector<std::string> vLines;
    EXPECT_TRUE(WaitUntil([&] {
        std::vector<std::string> vNow = LinesNow(input, spool);
        vLines.insert(vLines.end(), vNow.begin(), vNow.end());
        return input.IsEnded();
    }));
    writer.join();
    ASSERT_EQ(vLines.size(), 2u);
    EXPECT_EQ(vLines[0], strLong);
    EXPECT_EQ(vLines[1], "next");
}

TEST_F(SourceResumeTest, StandardInputThatIsNoPipeIsReadUpToEachLineFeed)
{
    Write(m_strFile, "a\nb\nlast");
    const int fd = open(m_strFile.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    CAckSpool spool(m_strSpool);
    CStdinLineSource input(fd);
    EXPECT_EQ(LinesNow(input, spool), (Lines{"a", "b", "last"}));
    EXPECT_TRUE(input.IsEnded());
    close(fd);
}
