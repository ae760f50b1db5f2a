// What no other client may cost a real acknowledged sender: a table of disturbances played
// after a real aclpeer was killed mid-stream, before the same aclpeer starts again on its spool
// (unless its spool is gone). Each case counts every line the senders spooled by its number: none
// lost, and repeated only where the real stream started afresh, at most the lines its spool held
// unconfirmed when it was killed.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/RecordingHost.h"
#include "tests/support/SequenceChecker.h"
#include "tests/support/TestPeer.h"
#include "tests/tools/ToolProcess.h"
#include "tls/TlsTestFiles.h"
#include "tls/TlsTestHost.h"

namespace {

const unsigned long long kChannel = 0xAC;
const std::chrono::milliseconds kSenderLimit(60000);
const uint32_t kRealLines = 20000;
const uint32_t kOtherLines = 500;
const char kAfresh[] = ": a new incarnation; the stream starts afresh";
// What a stranger sends after naming the real stream: the last sequence there is, for an event
// of a channel of its own, then a keep-alive.
const std::string kStrangerLines = "18446744073709551615 {\"PanelID\":\"9\",\"DeviceID\":\"9\"}\n{}\n";

enum E_TRANSPORT { ePlain, eTls, eMutual };

// The real sender's spool and how the test reaches the host.
struct T_RUN {
    E_TRANSPORT eTransport;
    CRecordingHost& host;
    uint16_t usPort;
    CScratchDir& dir;
    std::string strRealSpool;

    // aclpeer's options for the transport, as the real sender's certificate has them.
    std::vector<std::string> TransportArgs() const
    {
        const CTlsTestFiles& files = CTlsTestFiles::Instance();
        std::vector<std::string> vArgs = {"--port", std::to_string(usPort)};
        if (eTransport != ePlain) {
            vArgs.insert(vArgs.end(), {"--tls", "--ca", files.Path("ca.pem"), "--server-name", "localhost"});
        }
        if (eTransport == eMutual) {
            vArgs.insert(vArgs.end(), {"--cert", files.Path("sender.pem"), "--key", files.Path("sender.key")});
        }
        return vArgs;
    }

    // A sender on strSpool sending uiCount lines of connection uiConn; its exit code.
    int RunSender(const std::string& strSpool, uint32_t uiConn, uint32_t uiCount) const
    {
        std::vector<std::string> vArgs = TransportArgs();
        const std::string strFile = WriteLines(uiConn, uiCount);
        vArgs.insert(vArgs.end(), {"--ack", "--spool", strSpool, "--file", strFile, "--rate", "0"});
        CToolProcess sender(ACLPEER_PATH, vArgs);
        const int iExit = sender.Wait(kSenderLimit);
        EXPECT_EQ(iExit, 0) << sender.ReadStderr();
        return iExit;
    }

    std::string WriteLines(uint32_t uiConn, uint32_t uiCount) const
    {
        std::string strLines;
        for (uint32_t i = 0; i < uiCount; ++i) {
            strLines += CSequenceChecker::MakeLine(uiConn, i);
        }
        return dir.Write("lines-" + std::to_string(uiConn) + "-" + std::to_string(uiCount) + ".txt", strLines);
    }

    std::string RealStreamName() const { return SplitLines(ReadFile(strRealSpool + "/stream")).at(0); }
};

struct T_CASE {
    const char* sName;
    E_TRANSPORT eTransport;
    // Between the kill and the restart of the real sender; returns the lines of connection 2 it
    // had spooled (all of which must arrive too).
    std::function<uint32_t(const T_RUN& run)> fnDisturb;
    bool bRealRestarts;  // the real sender starts again on its spool
    bool bRepeats;       // it may send again what it had unconfirmed
    bool bAfresh;        // the plug-in says that the real stream started afresh
};

// Another spool whose stream file holds the real name: a second sender with the same name while
// the real one has lines unconfirmed, or (when the real spool is gone) the real sender's host
// restarted with an empty disk.
uint32_t SenderOfTheSameNameOnAnotherSpool(const T_RUN& run)
{
    const std::string strSpool = run.dir.GetPath() + "/other";
    EXPECT_EQ(std::system(("mkdir " + strSpool + " && cp " + run.strRealSpool + "/stream " + strSpool).c_str()), 0);
    run.RunSender(strSpool, 2, kOtherLines);
    return kOtherLines;
}

uint32_t StrangerSendsTheLastSequence(const T_RUN& run)
{
    const std::string strLines = "STREAM " + run.RealStreamName() + " stranger1\n" + kStrangerLines;
    if (run.eTransport == ePlain) {
        CTestPeer stranger;
        EXPECT_TRUE(stranger.Connect(run.usPort));
        EXPECT_TRUE(stranger.Send(strLines));
        std::string strAnswer;
        while (stranger.ReadLine(strAnswer) && strAnswer != "ACK 18446744073709551615") {
        }
        EXPECT_EQ(strAnswer, "ACK 18446744073709551615") << "the stranger's own stream took it";
        return 0;
    }
    // In mutual mode the stranger holds a certificate of the site's CA with an allowed name.
    EXPECT_EQ(RunSClient(run.usPort, strLines, run.eTransport == eMutual ? "cnonly" : ""), 0);
    return 0;
}

uint32_t ManyNamesFromAnotherClient(const T_RUN& run)
{
    for (int i = 0; i < 300; ++i) {
        CTestPeer client;
        client.SetSource("127.0.0.2");
        EXPECT_TRUE(client.Connect(run.usPort));
        EXPECT_TRUE(client.Send("STREAM n" + std::to_string(i) + " x1\n1 {}\n{}\n"));
        std::string strAnswer;
        EXPECT_TRUE(client.ReadLine(strAnswer) && client.ReadLine(strAnswer));
        EXPECT_EQ(strAnswer, "ACK 1");
    }
    return 0;
}

// Each of its connections is refused at its first line, delivers nothing and raises no event.
uint32_t PlainSenderAtTheAcknowledgedPort(const T_RUN& run)
{
    const uint32_t uiUp = run.host.EventCount(3601);
    const uint64_t ullDelivered = run.host.Deliveries(kChannel);
    CToolProcess plain(ACLPEER_PATH, {"--port", std::to_string(run.usPort), "--file", run.WriteLines(3, 20), "--rate",
                                      "100"});
    plain.Wait(kSenderLimit);
    CTestPeer probe;  // served only once the plain sender's last connection has ended
    EXPECT_TRUE(probe.Connect(run.usPort));
    EXPECT_TRUE(probe.Send("STREAM probe p1\n"));
    std::string strAnswer;
    EXPECT_TRUE(probe.ReadLine(strAnswer));
    EXPECT_EQ(run.host.EventCount(3601), uiUp + 1) << "the probe's connection only";
    EXPECT_EQ(run.host.Deliveries(kChannel), ullDelivered);
    return 0;
}

const T_CASE kCases[] = {
    {"a second sender with the same name", ePlain, SenderOfTheSameNameOnAnotherSpool, true, true, true},
    {"a restart with a fresh spool under the old name", ePlain, SenderOfTheSameNameOnAnotherSpool, false, false, true},
    {"a stranger names the real stream and sends 2^64-1 (plain)", ePlain, StrangerSendsTheLastSequence, true, true,
     true},
    {"a stranger names the real stream and sends 2^64-1 (tls)", eTls, StrangerSendsTheLastSequence, true, true, true},
    {"a certified stranger names the real stream and sends 2^64-1 (mutual): another sender's stream", eMutual,
     StrangerSendsTheLastSequence, true, false, false},
    {"another client names 300 streams: none of them is the real sender's", ePlain, ManyNamesFromAnotherClient, true,
     false, false},
    {"a plain sender at the acknowledged port", ePlain, PlainSenderAtTheAcknowledgedPort, true, false, false},
};

bool StartHost(CRecordingHost& host, E_TRANSPORT eTransport)
{
    host.KeepLines();
    if (!host.AddChannel(kChannel, 3, 5) || !host.SetSourceSetting("UID_AC_LENEL_DELIVERY", "acknowledged")) {
        return false;
    }
    if (eTransport == eTls && !ApplyTlsSetup(host, T_TLS_SETUP{"tls", "plugin.pem", "plugin.key", "", ""})) {
        return false;
    }
    if (eTransport == eMutual && !ApplyTlsSetup(host, MutualSetup())) {
        return false;
    }
    return host.Start();
}

// How often each number of each connection reached the channel.
std::map<uint32_t, std::map<uint32_t, unsigned>> CountSequences(const CRecordingHost& host)
{
    std::map<uint32_t, std::map<uint32_t, unsigned>> mapSeen;
    for (const std::string& strLine : host.Lines(kChannel)) {
        uint32_t uiConn = 0;
        uint32_t uiSeq = 0;
        EXPECT_TRUE(CSequenceChecker::ParseLine(strLine.data(), static_cast<int>(strLine.size()), &uiConn, &uiSeq))
            << strLine;
        ++mapSeen[uiConn][uiSeq];
    }
    return mapSeen;
}

// The records of a killed sender's spool beyond the sequence it had confirmed: all it may send
// again. Unread confirmations may leave more than the host's window of them.
uint32_t UnconfirmedInSpool(const std::string& strSpool)
{
    const unsigned long long ullConfirmed = std::strtoull(ReadFile(strSpool + "/confirmed").c_str(), nullptr, 10);
    uint32_t uiUnconfirmed = 0;
    for (const std::string& strRecord : SplitLines(ReadFile(strSpool + "/lines"))) {
        uiUnconfirmed += std::strtoull(strRecord.c_str(), nullptr, 10) > ullConfirmed ? 1 : 0;
    }
    return uiUnconfirmed;
}

// Lines of connection uiConn, 0 to uiCount - 1, that never arrived, and the repeats of the rest.
void Tally(std::map<uint32_t, unsigned>& mapSeen, uint32_t uiCount, uint32_t& uiLost, uint32_t& uiRepeated)
{
    for (uint32_t i = 0; i < uiCount; ++i) {
        const unsigned uiSeen = mapSeen[i];
        uiLost += uiSeen == 0 ? 1 : 0;
        uiRepeated += uiSeen > 1 ? uiSeen - 1 : 0;
    }
}

}  // namespace

TEST(AckFencing, NoOtherSenderRestartOrStrangerCostsTheRealSendersLines)
{
    ASSERT_TRUE(CTlsTestFiles::Instance().IsReady());
    for (const T_CASE& c : kCases) {
        SCOPED_TRACE(c.sName);
        CRecordingHost host;
        ASSERT_TRUE(StartHost(host, c.eTransport));
        CScratchDir dir;
        const T_RUN run{c.eTransport, host, host.Port(), dir, dir.GetPath() + "/real"};
        testing::internal::CaptureStderr();
        {
            std::vector<std::string> vArgs = run.TransportArgs();
            vArgs.insert(vArgs.end(), {"--ack", "--spool", run.strRealSpool, "--file", run.WriteLines(1, kRealLines),
                                       "--rate", "4000"});
            CToolProcess sender(ACLPEER_PATH, vArgs);
            EXPECT_TRUE(host.WaitForDeliveries(kChannel, 2000)) << sender.ReadStderr();
            sender.Signal(SIGKILL);
            EXPECT_EQ(sender.Wait(kSenderLimit), 128 + SIGKILL);
        }
        const uint32_t uiUnconfirmed = UnconfirmedInSpool(run.strRealSpool);
        const uint32_t uiOther = c.fnDisturb(run);
        if (c.bRealRestarts) {
            run.RunSender(run.strRealSpool, 1, 0);  // with nothing new: it empties its spool
        }
        const std::string strErr = testing::internal::GetCapturedStderr();

        // Every line the real sender spooled when it ends, or what the host had confirmed when its
        // spool was lost.
        const uint32_t uiSpooled =
            static_cast<uint32_t>(std::strtoull(ReadFile(run.strRealSpool + "/confirmed").c_str(), nullptr, 10));
        EXPECT_GE(uiSpooled, c.bRealRestarts ? 2000u : 1u);
        std::map<uint32_t, std::map<uint32_t, unsigned>> mapSeen = CountSequences(host);
        uint32_t uiLost = 0;
        uint32_t uiRepeated = 0;
        Tally(mapSeen[1], uiSpooled, uiLost, uiRepeated);
        Tally(mapSeen[2], uiOther, uiLost, uiRepeated);
        EXPECT_EQ(uiLost, 0u);
        EXPECT_LE(uiRepeated, c.bRepeats ? uiUnconfirmed : 0u);
        EXPECT_EQ(strErr.find(kAfresh) != std::string::npos, c.bAfresh) << strErr;
    }
}

// A copy of a spool that the host has confirmed beyond: the copy never spooled those lines. In
// "mutual" mode only a holder of a sender certificate can have got there, so it stops instead of
// taking the confirmation, and removes nothing.
TEST(AckFencing, ASenderAnsweredBeyondItsSpoolInMutualModeStopsAndKeepsItsSpool)
{
    CRecordingHost host;
    ASSERT_TRUE(StartHost(host, eMutual));
    CScratchDir dir;
    const T_RUN run{eMutual, host, host.Port(), dir, dir.GetPath() + "/real"};
    run.RunSender(run.strRealSpool, 1, 100);
    const std::string strCopy = dir.GetPath() + "/copy";
    ASSERT_EQ(std::system(("cp -r " + run.strRealSpool + " " + strCopy + " && rm " + strCopy + "/lock").c_str()), 0);
    run.RunSender(run.strRealSpool, 2, 50);
    const std::string strLines = ReadFile(strCopy + "/lines");
    const std::string strConfirmed = ReadFile(strCopy + "/confirmed");

    std::vector<std::string> vArgs = run.TransportArgs();
    vArgs.insert(vArgs.end(), {"--ack", "--spool", strCopy, "--file", run.WriteLines(3, 10), "--rate", "0"});
    CToolProcess copy(ACLPEER_PATH, vArgs);
    EXPECT_EQ(copy.Wait(kSenderLimit), 2);
    EXPECT_NE(copy.ReadStderr().find("aclpeer: stream " + run.RealStreamName() +
                                     ": 127.0.0.1:" + std::to_string(host.Port()) + " confirmed up to 150, but this "
                                     "spool never numbered a line beyond 100 "),
              std::string::npos)
        << copy.ReadStderr();
    EXPECT_NE(copy.ReadStderr().find("; stopping, nothing removed from the spool"), std::string::npos)
        << copy.ReadStderr();
    EXPECT_EQ(ReadFile(strCopy + "/confirmed"), strConfirmed);
    EXPECT_EQ(ReadFile(strCopy + "/lines").compare(0, strLines.size(), strLines), 0) << "nothing removed";
}

// Where a stream is not bound to a sender certificate, a stranger on the sender's address who
// names the stream and incarnation seen on the wire and writes a number beyond the sender's spool
// costs the stream: the sender starts it afresh under a new incarnation, at this start and every
// later one, and delivers every line.
TEST(AckFencing, AStrangersConfirmationBeyondTheSpoolCostsTheStreamNotTheSender)
{
    for (const E_TRANSPORT eTransport : {ePlain, eTls}) {
        SCOPED_TRACE(eTransport == ePlain ? "plain" : "tls");
        CRecordingHost host;
        ASSERT_TRUE(StartHost(host, eTransport));
        CScratchDir dir;
        const T_RUN run{eTransport, host, host.Port(), dir, dir.GetPath() + "/real"};
        run.RunSender(run.strRealSpool, 1, 100);
        const std::string strBeyond = std::to_string(100 + (1ull << 32));
        const std::string strLines = "STREAM " + run.RealStreamName() + " " +
                                     SplitLines(ReadFile(run.strRealSpool + "/incarnation")).at(0) + "\n" + strBeyond +
                                     " {}\n{}\n";
        if (eTransport == ePlain) {
            CTestPeer stranger;
            ASSERT_TRUE(stranger.Connect(run.usPort));
            ASSERT_TRUE(stranger.Send(strLines));
            std::string strAnswer;
            while (stranger.ReadLine(strAnswer) && strAnswer != "ACK " + strBeyond) {
            }
            ASSERT_EQ(strAnswer, "ACK " + strBeyond) << "the stream moved";
        } else {
            ASSERT_EQ(RunSClient(run.usPort, strLines, ""), 0);
        }
        testing::internal::CaptureStderr();
        for (uint32_t uiConn = 2; uiConn <= 3; ++uiConn) {
            std::vector<std::string> vArgs = run.TransportArgs();
            vArgs.insert(vArgs.end(),
                         {"--ack", "--spool", run.strRealSpool, "--file", run.WriteLines(uiConn, 10), "--rate", "0"});
            CToolProcess sender(ACLPEER_PATH, vArgs);
            EXPECT_EQ(sender.Wait(kSenderLimit), 0) << sender.ReadStderr();
            EXPECT_EQ(
                sender.ReadStderr().find("starting the stream afresh under a new incarnation") != std::string::npos,
                uiConn == 2)
                << sender.ReadStderr();
        }
        ASSERT_TRUE(host.WaitForDeliveries(kChannel, 120));
        testing::internal::GetCapturedStderr();
        std::map<uint32_t, std::map<uint32_t, unsigned>> mapSeen = CountSequences(host);
        EXPECT_EQ(mapSeen[2].size(), 10u);
        EXPECT_EQ(mapSeen[3].size(), 10u);
    }
}
