// aclpeer --ack against the loaded plug-in: a sender killed mid-stream and started again on its
// spool, and a host that restarts under a running sender. Both count every line by its number.
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MetadataModel3rdParty/MetadataModelACLenel/AckConfirmer.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/SequenceChecker.h"
#include "tests/tools/ToolProcess.h"

namespace {

const unsigned long long kChannel = 0xAC;
const std::chrono::milliseconds kSenderLimit(60000);

void StartAcknowledgedHost(CRecordingHost& host)
{
    ASSERT_TRUE(host.IsCreated());
    host.KeepLines();
    ASSERT_TRUE(host.AddChannel(kChannel, 3, 5));
    ASSERT_TRUE(host.SetSourceSetting("UID_AC_LENEL_DELIVERY", "acknowledged"));
    ASSERT_TRUE(host.Start());
}

// An acknowledged host and a scratch folder for the sender's spool.
struct T_SENDER_SCENE {
    T_SENDER_SCENE() { StartAcknowledgedHost(host); }
    CRecordingHost host;
    CScratchDir dir;
    const std::string strSpool = dir.GetPath() + "/spool";
};

// uiCount sequence lines of connection 1, numbered from 0.
std::string WriteSequenceFile(const CScratchDir& dir, uint32_t uiCount)
{
    std::string strLines;
    for (uint32_t i = 0; i < uiCount; ++i) {
        strLines += CSequenceChecker::MakeLine(1, i);
    }
    return dir.Write("events.txt", strLines);
}

std::vector<std::string> SenderArgs(uint16_t usPort, const std::string& strSpool, const std::string& strFile,
                                    const std::string& strRate)
{
    return {"--port", std::to_string(usPort), "--ack", "--spool", strSpool, "--file", strFile, "--rate", strRate};
}

// How often each line number reached the host.
void CountSequences(const CRecordingHost& host, std::map<uint32_t, unsigned>& mapSeen)
{
    for (const std::string& strLine : host.Lines(kChannel)) {
        uint32_t uiConn = 0;
        uint32_t uiSeq = 0;
        ASSERT_TRUE(CSequenceChecker::ParseLine(strLine.data(), static_cast<int>(strLine.size()), &uiConn, &uiSeq))
            << strLine;
        ++mapSeen[uiSeq];
    }
}

// Runs the sender until the host has uiDelivered of its lines, then kills it.
void KillAfter(const CRecordingHost& host, uint64_t ullDelivered, const std::vector<std::string>& vArgs,
               int fdStdin = -1)
{
    CToolProcess sender(ACLPEER_PATH, vArgs, -1, fdStdin);
    ASSERT_TRUE(host.WaitForDeliveries(kChannel, ullDelivered)) << sender.ReadStderr();
    sender.Signal(SIGKILL);
    ASSERT_EQ(sender.Wait(kSenderLimit), 128 + SIGKILL);
}

// Every line numbered below ullLines reached the host once, in order, and nothing else did.
void ExpectEveryLineOnce(const CRecordingHost& host, uint64_t ullLines)
{
    EXPECT_TRUE(host.WaitForDeliveries(kChannel, ullLines));
    const CSequenceChecker::T_REPORT report = host.Report(kChannel);
    EXPECT_TRUE(IsClean(report)) << Describe(report);
    EXPECT_EQ(host.InOrder(kChannel, 1), ullLines) << "every line, once, in order";
    EXPECT_EQ(host.Lines(kChannel).size(), ullLines);
}

}  // namespace

TEST(AckSender, ASenderKilledMidStreamAndStartedAgainOnItsSpoolLosesAndRepeatsNothing)
{
    T_SENDER_SCENE scene;
    const std::string strFile = WriteSequenceFile(scene.dir, 20000);
    KillAfter(scene.host, 1000, SenderArgs(scene.host.Port(), scene.strSpool, strFile, "2000"));
    // Started again with nothing new to send: it only empties its spool.
    CToolProcess again(ACLPEER_PATH,
                       SenderArgs(scene.host.Port(), scene.strSpool, scene.dir.Write("none.txt", ""), "0"));
    ASSERT_EQ(again.Wait(kSenderLimit), 0) << again.ReadStderr();
    EXPECT_NE(again.ReadStderr().find("spooled 0 event line(s), 0 of them written"), std::string::npos)
        << again.ReadStderr();

    const unsigned long long ullSpooled = std::strtoull(ReadFile(scene.strSpool + "/confirmed").c_str(), nullptr, 10);
    EXPECT_GE(ullSpooled, 1000u);
    ExpectEveryLineOnce(scene.host, ullSpooled);
}

// The restart resumes the file where the spool's last run stopped instead of sending it again.
TEST(AckSender, ASenderKilledMidFileAndStartedAgainOnTheSameFileDeliversEveryLineOnce)
{
    const uint32_t kLines = 20000;
    T_SENDER_SCENE scene;
    const std::string strFile = WriteSequenceFile(scene.dir, kLines);
    KillAfter(scene.host, 2000, SenderArgs(scene.host.Port(), scene.strSpool, strFile, "4000"));
    ASSERT_LT(scene.host.Lines(kChannel).size(), kLines) << "killed before the end of the file";
    CToolProcess again(ACLPEER_PATH, SenderArgs(scene.host.Port(), scene.strSpool, strFile, "0"));
    ASSERT_EQ(again.Wait(kSenderLimit), 0) << again.ReadStderr();
    EXPECT_NE(again.ReadStderr().find("goes on at byte"), std::string::npos) << again.ReadStderr();
    ExpectEveryLineOnce(scene.host, kLines);
}

// The report keeps apart what this run spooled and wrote from the lines an earlier run left
// unconfirmed in the spool, which it writes first.
TEST(AckSender, TheReportCountsThisRunsLinesApartFromThoseAnEarlierRunLeftInTheSpool)
{
    T_SENDER_SCENE scene;
    CToolProcess first(ACLPEER_PATH,
                       SenderArgs(scene.host.Port(), scene.strSpool, WriteSequenceFile(scene.dir, 10), "0"));
    ASSERT_EQ(first.Wait(kSenderLimit), 0) << first.ReadStderr();
    // Two lines the first run spooled but was killed before writing.
    std::ofstream(scene.strSpool + "/lines", std::ios::binary | std::ios::app)
        << "11 " << CSequenceChecker::MakeLine(2, 0) << "12 " << CSequenceChecker::MakeLine(2, 1);
    const std::string strTen = scene.dir.Write("ten.txt", std::string(10, '\n'));
    CToolProcess again(ACLPEER_PATH, SenderArgs(scene.host.Port(), scene.strSpool, strTen, "0"));
    ASSERT_EQ(again.Wait(kSenderLimit), 0) << again.ReadStderr();
    EXPECT_NE(again.ReadStderr().find("spooled 10 event line(s), 10 of them written, of stream"), std::string::npos)
        << again.ReadStderr();
    EXPECT_NE(again.ReadStderr().find("2 line(s) of an earlier run written from the spool, 0 line(s) written again"),
              std::string::npos)
        << again.ReadStderr();
}

// The acknowledged port closes a connection whose first line is no stream's name, again and again:
// aclpeer says what the port likely wants and gives up with 3; nothing was delivered.
TEST(AckSender, APlainSenderAtAnAcknowledgedPortSaysWhatThePortLikelyWantsAndExitsThree)
{
    CRecordingHost host;
    StartAcknowledgedHost(host);
    CScratchDir dir;
    // Paced, so the host ends each connection while the sender still writes.
    CToolProcess sender(ACLPEER_PATH,
                        {"--port", std::to_string(host.Port()), "--file", WriteSequenceFile(dir, 5), "--rate", "10"});
    EXPECT_EQ(sender.Wait(kSenderLimit), 3) << sender.ReadStderr();
    EXPECT_NE(sender.ReadStderr().find("ended 3 connections in a row right after their first bytes: the port likely "
                                       "wants TLS (--tls) or acknowledged delivery (--ack --spool DIR)"),
              std::string::npos)
        << sender.ReadStderr();
    // However few lines it had: one line is acknowledged by TCP all the same.
    CToolProcess single(ACLPEER_PATH,
                        {"--port", std::to_string(host.Port()), "--file", WriteSequenceFile(dir, 5), "--count", "1"});
    EXPECT_EQ(single.Wait(kSenderLimit), 3) << single.ReadStderr();
    EXPECT_NE(single.ReadStderr().find("ended the connection right after its first bytes: the port likely wants TLS "
                                       "(--tls) or acknowledged delivery (--ack --spool DIR)"),
              std::string::npos)
        << single.ReadStderr();
    EXPECT_TRUE(host.Lines(kChannel).empty());
}

// The new host knows nothing: it answers 0, and the sender writes again what it had not seen
// confirmed. Those lines are the only ones the two hosts both received.
TEST(AckSender, AHostRestartedUnderTheSenderRepeatsAtMostTheUnconfirmedWindow)
{
    const uint32_t kLines = 3000;
    std::unique_ptr<CRecordingHost> pFirst(new CRecordingHost());
    StartAcknowledgedHost(*pFirst);
    const uint16_t usPort = pFirst->Port();
    CScratchDir dir;
    CToolProcess sender(ACLPEER_PATH,
                        SenderArgs(usPort, dir.GetPath() + "/spool", WriteSequenceFile(dir, kLines), "1000"));
    ASSERT_TRUE(pFirst->WaitForDeliveries(kChannel, 500)) << sender.ReadStderr();
    ASSERT_TRUE(pFirst->Stop());
    std::map<uint32_t, unsigned> mapSeen;
    CountSequences(*pFirst, mapSeen);
    pFirst.reset();

    CRecordingHost second;
    ASSERT_TRUE(second.SetPort(usPort));
    StartAcknowledgedHost(second);
    ASSERT_EQ(sender.Wait(kSenderLimit), 0) << sender.ReadStderr();
    CountSequences(second, mapSeen);

    unsigned uiRepeated = 0;
    for (uint32_t i = 0; i < kLines; ++i) {
        ASSERT_GE(mapSeen[i], 1u) << "line " << i << " was lost";
        ASSERT_LE(mapSeen[i], 2u) << "line " << i;
        uiRepeated += mapSeen[i] - 1;
    }
    EXPECT_EQ(mapSeen.size(), kLines);
    EXPECT_LE(uiRepeated, CAckConfirmer::kMaxUnconfirmedLines) << "at most the lines of one confirmation's window";
}

// The pipe outlives the killed sender (a FIFO, or a supervisor that holds it): what the sender
// had not spooled is still in it for the next one, and what it had spooled is not taken twice.
TEST(AckSender, ASenderKilledWhileLinesWaitInItsPipeAndStartedAgainOnItDeliversEveryLineOnce)
{
    const uint32_t kLines = 20000;
    T_SENDER_SCENE scene;
    int aiPipe[2];
    ASSERT_EQ(pipe2(aiPipe, O_CLOEXEC), 0);
    std::thread writer([&aiPipe, kLines] {
        std::string strLines;
        for (uint32_t i = 0; i < kLines; ++i) {
            strLines += CSequenceChecker::MakeLine(1, i);
        }
        for (std::size_t uiDone = 0; uiDone < strLines.size();) {
            const ssize_t iWritten = write(aiPipe[1], strLines.data() + uiDone, strLines.size() - uiDone);
            if (iWritten <= 0) {
                break;
            }
            uiDone += static_cast<std::size_t>(iWritten);
        }
        close(aiPipe[1]);
    });
    const std::vector<std::string> vArgs = {
        "--port", std::to_string(scene.host.Port()), "--ack", "--spool", scene.strSpool, "--stdin", "--rate", "4000"};
    KillAfter(scene.host, 2000, vArgs, aiPipe[0]);
    ASSERT_LT(scene.host.Lines(kChannel).size(), kLines) << "killed before the end of the export";
    std::vector<std::string> vAgain = vArgs;
    vAgain.back() = "0";
    CToolProcess again(ACLPEER_PATH, vAgain, -1, aiPipe[0]);
    close(aiPipe[0]);
    const int iExit = again.Wait(kSenderLimit);
    writer.join();
    ASSERT_EQ(iExit, 0) << again.ReadStderr();
    ExpectEveryLineOnce(scene.host, kLines);
}

// An export that writes into a pipe: every line, the last one without its line feed too, reaches
// the host once, and the sender ends once the host has confirmed them all.
TEST(AckSender, LinesFromAPipeAreDeliveredOnceAndTheSenderEndsWhenAllAreConfirmed)
{
    CRecordingHost host;
    StartAcknowledgedHost(host);
    CScratchDir dir;
    std::string strLines;
    for (uint32_t i = 0; i < 500; ++i) {
        strLines += CSequenceChecker::MakeLine(1, i);
    }
    strLines.pop_back();  // the export's last line ends without a line feed
    const std::string strFile = dir.Write("export.txt", strLines);
    const std::string strCommand = "timeout -k 5 60 sh -c 'cat " + strFile + " | " + ACLPEER_PATH + " --port " +
                                   std::to_string(host.Port()) + " --ack --spool " + dir.GetPath() +
                                   "/spool --stdin --rate 0' 2>" + dir.GetPath() + "/aclpeer.err";
    EXPECT_EQ(std::system(strCommand.c_str()), 0) << ReadFile(dir.GetPath() + "/aclpeer.err");
    ASSERT_TRUE(host.WaitForDeliveries(kChannel, 500));
    const CSequenceChecker::T_REPORT report = host.Report(kChannel);
    EXPECT_TRUE(IsClean(report)) << Describe(report);
    EXPECT_EQ(host.InOrder(kChannel, 1), 500u);
}

// A source or a spool aclpeer cannot use is one clear line and a fault's exit, and nothing in the
// spool is lost.
TEST(AckSender, AnUnusableSourceOrPositionIsOneClearLineAndLosesNothingInTheSpool)
{
    T_SENDER_SCENE scene;
    const std::string strFile = WriteSequenceFile(scene.dir, 10);
    std::vector<std::string> vArgs = SenderArgs(scene.host.Port(), scene.strSpool, strFile, "0");
    {
        CToolProcess first(ACLPEER_PATH, vArgs);
        ASSERT_EQ(first.Wait(kSenderLimit), 0) << first.ReadStderr();
    }
    std::ofstream(scene.strSpool + "/lines", std::ios::binary | std::ios::app)
        << "11 " << CSequenceChecker::MakeLine(2, 0);
    const std::string strLines = ReadFile(scene.strSpool + "/lines");
    const struct {
        const char* sName;
        std::string strPosition;  // written over DIR/position; empty: kept
        std::string strFile;
        int iExit;  // -1: the option parser's own, not 0
        const char* sSaid;
    } kCases[] = {
        {"a folder in place of the file", "", scene.dir.GetPath(), -1, "directory"},
        {"a torn position", "00000000000000000001 0000", strFile, 2, "position: is not a source position"},
        {"a position of another program", "not a position at all\n", strFile, 2, "position: is not a source position"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.sName);
        if (!c.strPosition.empty()) {
            std::ofstream(scene.strSpool + "/position", std::ios::binary | std::ios::trunc) << c.strPosition;
        }
        vArgs[6] = c.strFile;
        CToolProcess sender(ACLPEER_PATH, vArgs);
        const int iExit = sender.Wait(kSenderLimit);
        if (c.iExit < 0) {
            EXPECT_NE(iExit, 0);
        } else {
            EXPECT_EQ(iExit, c.iExit);
            EXPECT_EQ(CountOccurrences(sender.ReadStderr(), "\n"), 1) << sender.ReadStderr();
        }
        EXPECT_NE(sender.ReadStderr().find(c.sSaid), std::string::npos) << sender.ReadStderr();
        EXPECT_EQ(ReadFile(scene.strSpool + "/lines"), strLines) << "the spool's lines kept";
    }
}

// The spool on a small disk that fills: aclpeer stops with the file and the reason, and once the
// disk has grown the next start delivers every line once (a run that died before its first position
// mark used to send its spooled lines again). Needs a tmpfs of its own: skipped where mounting is
// not allowed.
TEST(AckSender, ASpoolWhoseDiskFillsStopsSayingSoAndTheNextStartDeliversEveryLineOnce)
{
    const uint32_t kLines = 6000;
    T_SENDER_SCENE scene;
    const std::string strDisk = scene.dir.GetPath() + "/disk";
    ASSERT_EQ(mkdir(strDisk.c_str(), 0700), 0);
    if (std::system(("mount -t tmpfs -o size=256k tmpfs " + strDisk + " 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    const std::string strSpool = strDisk + "/spool";
    const std::string strFile = WriteSequenceFile(scene.dir, kLines);
    std::string strSaid;
    {
        CToolProcess full(ACLPEER_PATH, SenderArgs(scene.host.Port(), strSpool, strFile, "0"));
        EXPECT_EQ(full.Wait(kSenderLimit), 2) << full.ReadStderr();
        strSaid = full.ReadStderr();
    }
    EXPECT_NE(strSaid.find("No space left on device"), std::string::npos) << strSaid;
    ASSERT_EQ(std::system(("mount -o remount,size=4m " + strDisk).c_str()), 0);
    CToolProcess again(ACLPEER_PATH, SenderArgs(scene.host.Port(), strSpool, strFile, "0"));
    EXPECT_EQ(again.Wait(kSenderLimit), 0) << again.ReadStderr();
    ExpectEveryLineOnce(scene.host, kLines);
    EXPECT_EQ(std::system(("umount " + strDisk).c_str()), 0);
}

// The spool on a disk that is now read-only: one line names the spool and the reason, exit 2, and
// once the disk can be written again the next start delivers every line once. Needs a tmpfs of its
// own: skipped where mounting is not allowed.
TEST(AckSender, ASpoolOnAReadOnlyDiskIsOneClearLineAndTheNextStartDeliversEveryLineOnce)
{
    const uint32_t kLines = 200;
    T_SENDER_SCENE scene;
    const std::string strDisk = scene.dir.GetPath() + "/disk";
    ASSERT_EQ(mkdir(strDisk.c_str(), 0700), 0);
    if (std::system(("mount -t tmpfs -o size=4m tmpfs " + strDisk + " 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    const std::string strSpool = strDisk + "/spool";
    const std::string strFile = WriteSequenceFile(scene.dir, kLines / 2);
    {
        CToolProcess first(ACLPEER_PATH, SenderArgs(scene.host.Port(), strSpool, strFile, "0"));
        ASSERT_EQ(first.Wait(kSenderLimit), 0) << first.ReadStderr();
    }
    std::ofstream(strFile, std::ios::binary | std::ios::app) << [&] {
        std::string strMore;
        for (uint32_t i = kLines / 2; i < kLines; ++i) {
            strMore += CSequenceChecker::MakeLine(1, i);
        }
        return strMore;
    }();
    const std::string strLines = ReadFile(strSpool + "/lines");
    const std::string strPosition = ReadFile(strSpool + "/position");
    ASSERT_EQ(std::system(("mount -o remount,ro " + strDisk).c_str()), 0);
    {
        CToolProcess readOnly(ACLPEER_PATH, SenderArgs(scene.host.Port(), strSpool, strFile, "0"));
        EXPECT_EQ(readOnly.Wait(kSenderLimit), 2) << readOnly.ReadStderr();
        EXPECT_EQ(CountOccurrences(readOnly.ReadStderr(), "\n"), 1) << readOnly.ReadStderr();
        EXPECT_NE(readOnly.ReadStderr().find("Read-only file system"), std::string::npos) << readOnly.ReadStderr();
        EXPECT_NE(readOnly.ReadStderr().find(strSpool), std::string::npos) << readOnly.ReadStderr();
    }
    EXPECT_EQ(ReadFile(strSpool + "/lines"), strLines);
    EXPECT_EQ(ReadFile(strSpool + "/position"), strPosition);
    ASSERT_EQ(std::system(("mount -o remount,rw " + strDisk).c_str()), 0);
    CToolProcess again(ACLPEER_PATH, SenderArgs(scene.host.Port(), strSpool, strFile, "0"));
    EXPECT_EQ(again.Wait(kSenderLimit), 0) << again.ReadStderr();
    ExpectEveryLineOnce(scene.host, kLines);
    EXPECT_EQ(std::system(("umount " + strDisk).c_str()), 0);
}
