/*
 * Runs aclhost and aclpeer as separate processes joined by a local TCP port and checks what the
 * host prints, counts and returns. Most tests start the host, wait until it listens, start a peer,
 * wait for the expected text in the host's output, then signal the host and parse the output once
 * it has exited. That order matters: an earlier signal could cut off deliveries, and the output is
 * complete only after the exit. The fixture supplies the port and the channels, and the
 * parameterized tests add the stop signals and the blocked or broken output pipes.
 */
#include "tests/support/FreePort.h"
#include "tests/support/PortBlocker.h"
#include "tests/support/Wait.h"
#include "tests/tools/ToolProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <csignal>

using nlohmann::json;

namespace {

// Limits a single wait, not a whole test; a test with several waits may take several times as
// long.
const std::chrono::seconds kToolTimeout(30);

// Gathers six bits per character and emits a byte whenever eight are there. "TWE=" gives 19, 22
// and 4, that is 010011 010110 000100: the first eight bits are "M", the next eight "a", and the
// two left over are dropped.
std::string DecodeBase64(const std::string& strText)
{
    static const std::string s_strAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string strOut;
    unsigned uiBits = 0;
    int iCount = 0;
    for (char c : strText) {
        std::size_t uiValue = s_strAlphabet.find(c);
        // Skips the "=" padding, and equally any other character outside the alphabet. Bad input
        // is thus not reported here; a wrong size shows in the length check of Deliveries.
        if (uiValue == std::string::npos) {
            continue;
        }
        // iCount goes 6, 12, 10, 8 before a byte is taken and starts over, so at most the low
        // twelve bits matter. Older bits drop off the top, which is well defined for an unsigned
        // type.
        uiBits = (uiBits << 6) | static_cast<unsigned>(uiValue);
        iCount += 6;
        if (iCount >= 8) {
            iCount -= 8;
            strOut += static_cast<char>((uiBits >> iCount) & 0xFF);
        }
    }
    return strOut;
}

// One delivery as the tests compare it, with the line in its raw bytes whichever way the record
// carried it. Equality and the output operator let GoogleTest compare whole vectors and print
// them.
struct T_DELIVERY {
    unsigned long long ullChID;
    std::string strLine;
    bool operator==(const T_DELIVERY& other) const { return ullChID == other.ullChID && strLine == other.strLine; }
};

// Used for failure messages. The replace handler is needed because a line may hold bytes that are
// not UTF-8, on which the default handler of dump() throws.
std::ostream& operator<<(std::ostream& out, const T_DELIVERY& d)
{
    return out << d.ullChID << ":" << json(d.strLine).dump(-1, ' ', false, json::error_handler_t::replace);
}

// parse() throws on a line that is not JSON, so stray text on the host's standard output fails the
// calling test.
std::vector<json> ParseRecords(const std::string& strOut)
{
    std::vector<json> vRecords;
    for (const std::string& strLine : SplitLines(strOut)) {
        vRecords.push_back(json::parse(strLine));
    }
    return vRecords;
}

// Keeps the order of the records, which the tests compare. A line that is not valid UTF-8 cannot
// stand in a JSON string and comes as line_base64; a record with neither key throws.
std::vector<T_DELIVERY> Deliveries(const std::vector<json>& vRecords)
{
    std::vector<T_DELIVERY> vDeliveries;
    for (const json& jRecord : vRecords) {
        if (jRecord.at("type") != "delivery") {
            continue;
        }
        std::string strLine = jRecord.contains("line") ? jRecord.at("line").get<std::string>()
                                                       : DecodeBase64(jRecord.at("line_base64").get<std::string>());
        // The length counts the bytes of the received line, so it is compared after decoding, not
        // with the base64 text.
        EXPECT_EQ(jRecord.at("length").get<std::size_t>(), strLine.size());
        vDeliveries.push_back({jRecord.at("channel_id").get<unsigned long long>(), strLine});
    }
    return vDeliveries;
}

// Returns the event numbers in the order written, so that tests can check the order of connects
// and disconnects.
std::vector<unsigned int> Events(const std::vector<json>& vRecords)
{
    std::vector<unsigned int> vEvents;
    for (const json& jRecord : vRecords) {
        if (jRecord.at("type") == "event") {
            vEvents.push_back(jRecord.at("event_id").get<unsigned int>());
        }
    }
    return vEvents;
}

// A host on a free port with four channels: 101 and 103 watch panel 3 device 5, 102 panel 3
// device 6, 104 panel 7 device 1.
class AclhostRun : public ::testing::Test {
protected:
    // Channel 103 repeats the settings of 101 in the opposite order. One line for panel 3, device
    // 5 therefore has to yield two deliveries, and the order of the keys must not matter.
    void SetUp() override
    {
        m_strPort = std::to_string(FindFreePort());
        m_strConfig = m_dir.Write("host.json", R"({"device_id": 42, "channels": [
            {"id": 101, "settings": {"UID_AC_LENEL_CH_PANEL": "3", "UID_AC_LENEL_CH_DEVICE": "5"}},
            {"id": 102, "settings": {"UID_AC_LENEL_CH_PANEL": "3", "UID_AC_LENEL_CH_DEVICE": "6"}},
            {"id": 103, "settings": {"UID_AC_LENEL_CH_DEVICE": "5", "UID_AC_LENEL_CH_PANEL": "3"}},
            {"id": 104, "settings": {"UID_AC_LENEL_CH_PANEL": "7", "UID_AC_LENEL_CH_DEVICE": "1"}}]})");
    }

    // Returns only after the host has said that it listens, so a peer started next finds the port
    // open. The check is an EXPECT because the fatal ASSERT form cannot be used in a function that
    // returns a value; a test goes on after a failure here.
    std::unique_ptr<CToolProcess> StartHost(const std::vector<std::string>& vExtra)
    {
        std::vector<std::string> vArgs = {"run", ACL_PLUGIN_PATH, "--config", m_strConfig, "--port", m_strPort};
        vArgs.insert(vArgs.end(), vExtra.begin(), vExtra.end());
        auto pHost = std::make_unique<CToolProcess>(ACLHOST_PATH, vArgs);
        EXPECT_TRUE(pHost->WaitForStderr("listening on port " + m_strPort, kToolTimeout)) << pHost->ReadStderr();
        return pHost;
    }

    // Does not wait for a connection, which lets a test start the peer before there is a host.
    std::unique_ptr<CToolProcess> StartPeer(const std::vector<std::string>& vExtra)
    {
        std::vector<std::string> vArgs = {"--port", m_strPort};
        vArgs.insert(vArgs.end(), vExtra.begin(), vExtra.end());
        return std::make_unique<CToolProcess>(ACLPEER_PATH, vArgs);
    }

    // Counts plain text instead of parsing, because the output of a running host may end in the
    // middle of a record. It asks for at least iCount; exact numbers are checked after the exit.
    static bool HasRecords(const std::string& strOut, const std::string& strNeedle, int iCount)
    {
        return CountOccurrences(strOut, strNeedle) >= iCount;
    }

    CScratchDir m_dir;
    std::string m_strPort;
    std::string m_strConfig;
};

// Sends nine lines and expects eight deliveries: two each for strA and strLast, one each for strB,
// strLatin1, strCarriageReturn and strEscapes, and none for strNoChannel, strBlank and "{}".
TEST_F(AclhostRun, DeliversEachLineToEveryMatchingChannelInOrder)
{
    const std::string strA = R"({"PanelID":"3","DeviceID":"5","CardNumber":"77"})";
    const std::string strB = R"({"PanelID":"3","DeviceID":"6"})";
    const std::string strNoChannel = R"({"PanelID":"9","DeviceID":"9"})";
    // Names panel 7 and device 1 like the lines after it, but with a space behind the first colon;
    // no delivery is expected for it.
    const std::string strBlank = R"({"PanelID": "7","DeviceID":"1"})";
    // The byte FC is a Latin-1 letter and not valid UTF-8, so this line exercises the base64 form
    // of a record.
    const std::string strLatin1 = "{\"PanelID\":\"7\",\"DeviceID\":\"1\",\"Name\":\"M\xFCller\"}";
    const std::string strCarriageReturn = "{\"PanelID\":\"7\",\"DeviceID\":\"1\"}\r";
    // Mixes controls with and without a short JSON escape, DEL, quotes, a backslash, a slash and
    // multi-byte UTF-8, to give the comparison of escapes below something to differ on.
    const std::string strEscapes =
        "{\"PanelID\":\"7\",\"DeviceID\":\"1\",\"Note\":\"\t\\\"q\\\" \\\\ \x01\x08\x0C\x1F\x7F / \xC3\xA9 \xE2\x82\xAC\"}";
    const std::string strLast = R"({"PanelID":"3","DeviceID":"5","Sequence":"last"})";
    std::string strEvents = m_dir.Write("events.txt", strA + "\n" + strB + "\n" + strNoChannel + "\n" + strBlank +
                                                          "\n" + strLatin1 + "\n" + strCarriageReturn + "\n" + strEscapes + "\n{}\n" +
                                                          strLast + "\n");
    auto pHost = StartHost({"--json"});
    auto pPeer = StartPeer({"--file", strEvents, "--rate", "0"});
    EXPECT_EQ(pPeer->Wait(kToolTimeout), 0) << pPeer->ReadStderr();
    EXPECT_NE(pPeer->ReadStderr().find("written 9 event line(s)"), std::string::npos) << pPeer->ReadStderr();
    // The peer's exit tells only that it has written its lines. The host may still be working on
    // them, so the test waits for all eight records before it signals.
    EXPECT_TRUE(pHost->WaitForStdout([](const std::string& s) { return HasRecords(s, "\"delivery\"", 8); },
                                     kToolTimeout));
    pHost->Signal(SIGTERM);
    ASSERT_EQ(pHost->Wait(kToolTimeout), 0) << pHost->ReadStderr();

    // Each record is written exactly as the JSON library writes it: same key order, same escapes.
    for (const std::string& strRecord : SplitLines(pHost->ReadStdout())) {
        // ordered_json keeps the keys as they were read. Plain json would sort them, and a host
        // with another key order could not pass the comparison.
        EXPECT_EQ(nlohmann::ordered_json::parse(strRecord).dump(), strRecord);
    }
    std::vector<json> vRecords = ParseRecords(pHost->ReadStdout());
    std::vector<T_DELIVERY> vExpected = {{101, strA},        {103, strA}, {102, strB}, {104, strLatin1},
                                         {104, strCarriageReturn}, {104, strEscapes}, {101, strLast}, {103, strLast}};
    EXPECT_EQ(Deliveries(vRecords), vExpected);
    for (const json& jRecord : vRecords) {
        EXPECT_EQ(jRecord.at("device_id"), 42u);
        // Event records carry no channel_id; the default of 0 keeps them out of this check.
        if (jRecord.value("channel_id", 0u) == 104u && !jRecord.contains("line")) {
            EXPECT_TRUE(jRecord.contains("line_base64"));
        }
    }
    std::vector<unsigned int> vEvents = Events(vRecords);
    ASSERT_FALSE(vEvents.empty());
    // Only the first and last event are pinned, because the number of events between them is not
    // what this test is about.
    EXPECT_EQ(vEvents.front(), 3601u);
    EXPECT_EQ(vEvents.back(), 3600u);
}

// Takes its channel from the command line instead of the configuration file: "21=4:2" is channel
// 21 for panel 4, device 2. Six events over two panels leave three for that channel.
TEST_F(AclhostRun, TextOutputShowsDeviceChannelLineAndEventNames)
{
    std::unique_ptr<CToolProcess> pHost;
    {
        std::vector<std::string> vArgs = {"run", ACL_PLUGIN_PATH, "--port", m_strPort, "--device-id", "9",
                                          "--channel", "21=4:2"};
        pHost = std::make_unique<CToolProcess>(ACLHOST_PATH, vArgs);
        ASSERT_TRUE(pHost->WaitForStderr("listening on port", kToolTimeout)) << pHost->ReadStderr();
    }
    // Generated events alternate between panels 4 and 5; only panel 4 has a channel.
    auto pPeer = StartPeer({"--generate", "--count", "6", "--panels", "4,5", "--devices", "2", "--rate", "0"});
    EXPECT_EQ(pPeer->Wait(kToolTimeout), 0) << pPeer->ReadStderr();
    EXPECT_TRUE(pHost->WaitForStdout([](const std::string& s) { return HasRecords(s, " channel 21 ", 3); },
                                     kToolTimeout));
    pHost->Signal(SIGTERM);
    ASSERT_EQ(pHost->Wait(kToolTimeout), 0) << pHost->ReadStderr();

    std::string strOut = pHost->ReadStdout();
    EXPECT_NE(strOut.find("device 9 event 3601 CONNECTION_RESTORE"), std::string::npos) << strOut;
    EXPECT_NE(strOut.find("device 9 event 3600 CONNECTION_LOST"), std::string::npos) << strOut;
    for (const std::string& strLine : SplitLines(strOut)) {
        // Event lines name no channel and are checked above, so the loop passes over them.
        if (strLine.find(" channel ") == std::string::npos) {
            continue;
        }
        EXPECT_NE(strLine.find("device 9 channel 21 ("), std::string::npos) << strLine;
        EXPECT_NE(strLine.find("\"PanelID\":\"4\",\"DeviceID\":\"2\""), std::string::npos) << strLine;
        EXPECT_EQ(strLine.find("\"PanelID\":\"5\""), std::string::npos) << strLine;
    }
    // Counted again after the exit, because the wait above would also be satisfied by more than
    // three.
    EXPECT_EQ(CountOccurrences(strOut, " channel 21 "), 3);
    EXPECT_NE(pHost->ReadStderr().find("channel 21: 3 deliveries"), std::string::npos) << pHost->ReadStderr();
}

// A received line must not drive the terminal: C0, DEL and C1 controls (raw or as UTF-8) and the
// bidirectional controls that reorder text are shown escaped, other UTF-8 text as it is.
TEST_F(AclhostRun, TextOutputEscapesTerminalControlsAndShowsOtherTextAsItIs)
{
    const std::string strHead = R"({"PanelID":"7","DeviceID":"1","Note":")";
    // The literal is split after \x9B and \x9D because a hexadecimal escape takes in every hex
    // digit that follows: "\x9B1" would be read as one escape.
    const std::string strNote = "\x1B[2J \x7F \x9B""1m \x9D""0;t\x07 \xC2\x9B \xE2\x80\xAE \xE2\x81\xA6 \xE2\x80\x8F \xD8\x9C"
                                " \xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x94\x91 M\xFCller";
    const std::string strShown = R"(\x1B[2J \x7F \x9B1m \x9D0;t\x07 \u009B \u202E \u2066 \u200F \u061C)"
                                 " \xC3\xA9 \xE2\x82\xAC \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x94\x91 M\\xFCller";
    std::string strEvents = m_dir.Write("controls.txt", strHead + strNote + "\"}\n");
    auto pHost = StartHost({});
    auto pPeer = StartPeer({"--file", strEvents, "--rate", "0"});
    EXPECT_EQ(pPeer->Wait(kToolTimeout), 0) << pPeer->ReadStderr();
    EXPECT_TRUE(pHost->WaitForStdout([](const std::string& s) { return HasRecords(s, " channel 104 ", 1); },
                                     kToolTimeout));
    pHost->Signal(SIGTERM);
    ASSERT_EQ(pHost->Wait(kToolTimeout), 0) << pHost->ReadStderr();
    std::string strOut = pHost->ReadStdout();
    // The size shown is that of the line as received, before escaping; the 2 stands for the
    // closing quote and brace.
    EXPECT_NE(strOut.find(" channel 104 (" + std::to_string(strHead.size() + strNote.size() + 2) + " bytes) " + strHead +
                          strShown + "\"}\n"),
              std::string::npos)
        << strOut;
}

TEST_F(AclhostRun, QuietCountsDeliveriesAndPrintsOnlyEvents)
{
    auto pHost = StartHost({"--json", "--quiet"});
    auto pPeer = StartPeer({"--generate", "--count", "4", "--panels", "3", "--devices", "5", "--rate", "0"});
    EXPECT_EQ(pPeer->Wait(kToolTimeout), 0) << pPeer->ReadStderr();
    // The peer's end of the connection follows its last line.
    EXPECT_TRUE(pHost->WaitForStdout([](const std::string& s) { return HasRecords(s, "\"event_id\":3600", 1); },
                                     kToolTimeout));
    pHost->Signal(SIGTERM);
    ASSERT_EQ(pHost->Wait(kToolTimeout), 0) << pHost->ReadStderr();

    std::vector<json> vRecords = ParseRecords(pHost->ReadStdout());
    EXPECT_TRUE(Deliveries(vRecords).empty());
    EXPECT_FALSE(Events(vRecords).empty());
    std::string strErr = pHost->ReadStderr();
    // Channels 101 and 103 both match panel 3, device 5, so four lines make eight deliveries, four
    // of them on each channel.
    EXPECT_NE(strErr.find("4 line(s), 8 deliveries"), std::string::npos) << strErr;
    EXPECT_NE(strErr.find("channel 103: 4 deliveries"), std::string::npos) << strErr;
}

TEST_F(AclhostRun, PortHeldElsewhereIsReportedAsWaitingUntilItIsFree)
{
    // The port has to be taken before the host starts, or the host would get it at once and never
    // report that it waits.
    CPortBlocker blocker(static_cast<uint16_t>(std::stoi(m_strPort)));
    ASSERT_TRUE(blocker.IsHolding());
    CToolProcess host(ACLHOST_PATH, {"run", ACL_PLUGIN_PATH, "--config", m_strConfig, "--port", m_strPort, "--json"});
    ASSERT_TRUE(host.WaitForStderr("not listening yet: the plug-in is waiting for port " + m_strPort +
                                       ", which another program holds",
                                   kToolTimeout))
        << host.ReadStderr();
    // The waiting message says "not listening yet", which does not contain the phrase searched
    // for, so this finds only a real claim to listen.
    EXPECT_EQ(host.ReadStderr().find("listening on port"), std::string::npos) << host.ReadStderr();

    // The host is not restarted: it has to take the port by itself once it is free.
    blocker.Free();
    ASSERT_TRUE(host.WaitForStderr("listening on port " + m_strPort, kToolTimeout)) << host.ReadStderr();
    // Said once the port is the host's: a sender is served at once.
    EXPECT_FALSE(IsRefused(static_cast<uint16_t>(std::stoi(m_strPort))));
    std::string strEvents = m_dir.Write("events.txt", "{\"PanelID\":\"3\",\"DeviceID\":\"6\"}\n");
    auto pPeer = StartPeer({"--file", strEvents});
    EXPECT_EQ(pPeer->Wait(kToolTimeout), 0) << pPeer->ReadStderr();
    EXPECT_TRUE(host.WaitForStdout([](const std::string& s) { return HasRecords(s, "\"channel_id\":102", 1); },
                                   kToolTimeout));
    host.Signal(SIGTERM);
    EXPECT_EQ(host.Wait(kToolTimeout), 0) << host.ReadStderr();
}

// Serves both the expected message and the test's name suffix. Anything but SIGINT and SIGHUP
// comes out as SIGTERM, so a further signal in the parameter list needs a case here.
const char* SignalName(int iSignal)
{
    return iSignal == SIGINT ? "SIGINT" : iSignal == SIGHUP ? "SIGHUP" : "SIGTERM";
}

class AclhostRunSignal : public AclhostRun, public ::testing::WithParamInterface<int> {};

TEST_P(AclhostRunSignal, StopsCleanlyWhileAPeerIsConnected)
{
    auto pHost = StartHost({"--json", "--stats", "1"});
    // --hold keeps the connection open after the single event, so the signal reaches a host that
    // still has a peer.
    auto pPeer = StartPeer({"--generate", "--count", "1", "--panels", "7", "--devices", "1", "--hold",
                            "--keepalive", "1"});
    ASSERT_TRUE(pHost->WaitForStdout([](const std::string& s) { return HasRecords(s, "\"delivery\"", 1); },
                                     kToolTimeout));
    pHost->Signal(GetParam());
    ASSERT_EQ(pHost->Wait(kToolTimeout), 0) << pHost->ReadStderr();
    std::vector<unsigned int> vEvents = Events(ParseRecords(pHost->ReadStdout()));
    // The worker's connect, the peer's accept; at the stop the peer's end, then the worker's.
    EXPECT_EQ(vEvents, (std::vector<unsigned int>{3601, 3601, 3600, 3600}));
    std::string strErr = pHost->ReadStderr();
    EXPECT_NE(strErr.find(std::string("stopped by ") + SignalName(GetParam())), std::string::npos) << strErr;
    EXPECT_NE(strErr.find("0 dropped"), std::string::npos) << strErr;
    // The host went away first, so the peer was stopped while it waited to reconnect.
    pPeer->Signal(SIGTERM);
    // Status 3 sets this end apart from the 0 in PeerReconnectsWhenTheHostRestarts, where the peer
    // is stopped with a host running.
    EXPECT_EQ(pPeer->Wait(kToolTimeout), 3);
}

INSTANTIATE_TEST_SUITE_P(Signals, AclhostRunSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(SignalName(info.param)); });

// Standard output a pipe: one nobody reads (the writer blocks in write()), or one whose reader is
// gone (every write fails). Either way the stop is bounded and says what was not written.
struct T_STUCK_OUTPUT_CASE {
    const char* sName;
    bool bReaderGone;
    int iSignal;
    // Text that the host's standard error must contain to explain why output was not written.
    const char* sFault;
};

// Without this operator GoogleTest would describe a parameter by the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const T_STUCK_OUTPUT_CASE& stuck)
{
    return out << stuck.sName;
}

class AclhostRunStuckOutput : public AclhostRun, public ::testing::WithParamInterface<T_STUCK_OUTPUT_CASE> {};

// The number written just before " strWord" (its first such place), ~0 when there is none.
unsigned long long NumberBefore(const std::string& strText, const std::string& strWord)
{
    // Tries each place of the word until one has digits right before it. In "lost, dropped 5, 3
    // dropped" the first "dropped" follows a comma and is passed over, and the second gives 3.
    for (std::size_t uiAt = strText.find(" " + strWord); uiAt != std::string::npos;
         uiAt = strText.find(" " + strWord, uiAt + 1)) {
        // When the digits reach back to the start of the text, find_last_not_of returns npos and
        // the + 1 wraps to 0, so a number at the very start is still read.
        std::size_t uiStart = strText.find_last_not_of("0123456789", uiAt - 1) + 1;
        if (uiStart < uiAt) {
            return std::stoull(strText.substr(uiStart, uiAt - uiStart));
        }
    }
    return ~0ULL;
}

// Brings the host's output to a standstill, stops the host by signal and balances its own counts
// against what arrived in the pipe. The exit status must be 2, because deliveries were lost to the
// output even though the stop was asked for.
TEST_P(AclhostRunStuckOutput, StopsInBoundedTimeAndCountsWhatWasNotWritten)
{
    const T_STUCK_OUTPUT_CASE& stuck = GetParam();
    int afdPipe[2];
    // O_CLOEXEC keeps later child processes from inheriting the two ends. An inherited read end
    // would leave the pipe with a reader, and writes would not fail in the ReaderGone case.
    ASSERT_EQ(pipe2(afdPipe, O_CLOEXEC), 0);
    std::vector<std::string> vArgs = {"run", ACL_PLUGIN_PATH, "--config", m_strConfig, "--port", m_strPort,
                                      "--stats", "1"};
    CToolProcess host(ACLHOST_PATH, vArgs, afdPipe[1]);
    // Closing the read end makes the host's writes fail with EPIPE, whose text is the "Broken
    // pipe" expected in sFault.
    if (stuck.bReaderGone) {
        close(afdPipe[0]);
    }
    ASSERT_TRUE(host.WaitForStderr("listening on port " + m_strPort, kToolTimeout)) << host.ReadStderr();
    auto pPeer = StartPeer({"--generate", "--panels", "7", "--devices", "1", "--rate", "0", "--flood"});
    if (stuck.bReaderGone) {
        // A status line with a delivery rate above zero.
        const std::string strRate = ", deliveries ";
        // Passes over ", deliveries 0" and accepts, say, ", deliveries 350" by its first digit.
        // The size check covers a status line that is read before its number has been written.
        // Without this wait the signal could come before there was anything to lose.
        auto fnDelivering = [&] {
            std::string strErr = host.ReadStderr();
            for (std::size_t uiAt = strErr.find(strRate); uiAt != std::string::npos;
                 uiAt = strErr.find(strRate, uiAt + 1)) {
                if (uiAt + strRate.size() < strErr.size() && strErr[uiAt + strRate.size()] != '0') {
                    return true;
                }
            }
            return false;
        };
        ASSERT_TRUE(WaitUntil(fnDelivering,
                              static_cast<int>(std::chrono::milliseconds(kToolTimeout).count())))
            << host.ReadStderr();
    } else {
        // A pipe that takes no more: the host's writer is blocked in write().
        ASSERT_TRUE(WaitUntil([&] {
            // A poll with no timeout that returns 0 means the pipe has no room. Nobody reads from
            // it, so once full it stays full until the host has been stopped.
            pollfd pollOut{afdPipe[1], POLLOUT, 0};
            return poll(&pollOut, 1, 0) == 0;
        }, static_cast<int>(std::chrono::milliseconds(kToolTimeout).count())));
    }
    close(afdPipe[1]);
    host.Signal(stuck.iSignal);
    // The drain bound is 2 s; the rest is the plug-in's Disconnect.
    ASSERT_EQ(host.Wait(std::chrono::seconds(20)), 2) << host.ReadStderr();
    // This peer was started without a count and would go on by itself. Its exit status is left
    // unchecked, since the signal may find it connected or trying to reconnect.
    pPeer->Signal(SIGTERM);
    pPeer->Wait(kToolTimeout);

    std::string strErr = host.ReadStderr();
    EXPECT_NE(strErr.find(stuck.iSignal == SIGINT ? "stopped by SIGINT" : "stopped by SIGTERM"), std::string::npos)
        << strErr;
    EXPECT_NE(strErr.find(stuck.sFault), std::string::npos) << strErr;
    // The comma picks the total out of the summary and keeps "deliveries left unwritten" from
    // matching.
    unsigned long long ullDeliveries = NumberBefore(strErr, "deliveries,");
    unsigned long long ullDropped = NumberBefore(strErr, "dropped");
    unsigned long long ullUnwritten = NumberBefore(strErr, "deliveries left unwritten");
    // Fatal, because ~0 for "not found" would satisfy the check for more than zero that follows.
    ASSERT_NE(ullUnwritten, ~0ULL) << strErr;
    EXPECT_GT(ullUnwritten, 0u);
    unsigned long long ullWritten = 0;
    if (!stuck.bReaderGone) {
        // What the host wrote stays in the pipe after its exit and is collected here. With
        // O_NONBLOCK the loop ends at the end of the data even if some process still held the
        // write end open.
        fcntl(afdPipe[0], F_SETFL, O_NONBLOCK);
        std::string strOut;
        char sChunk[65536];
        for (ssize_t iRead; (iRead = read(afdPipe[0], sChunk, sizeof sChunk)) > 0;) {
            strOut.append(sChunk, static_cast<std::size_t>(iRead));
        }
        close(afdPipe[0]);
        // Only whole lines count as written; the tail of a write cut short is among the unwritten.
        std::string strWhole = strOut.substr(0, strOut.rfind('\n') + 1);
        ullWritten = static_cast<unsigned long long>(CountOccurrences(strWhole, " channel 104 "));
        EXPECT_GT(ullWritten, 0u);
    }
    // Every delivery is written whole, or counted: dropped while the stop released the wait for
    // room, or left unwritten in the queue.
    EXPECT_EQ(ullWritten + ullDropped + ullUnwritten, ullDeliveries) << strErr;
}

INSTANTIATE_TEST_SUITE_P(Cases, AclhostRunStuckOutput,
                         ::testing::Values(T_STUCK_OUTPUT_CASE{"UnreadPipeSIGINT", false, SIGINT, "after the stop"},
                                           T_STUCK_OUTPUT_CASE{"UnreadPipeSIGTERM", false, SIGTERM, "after the stop"},
                                           T_STUCK_OUTPUT_CASE{"ReaderGone", true, SIGTERM, "Broken pipe"}),
                         [](const ::testing::TestParamInfo<T_STUCK_OUTPUT_CASE>& info) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, which sName has to respect.
                             return std::string(info.param.sName);
                         });

TEST_F(AclhostRun, PeerStartedFirstWaitsAndDeliversOnceTheHostListens)
{
    std::string strEvents = m_dir.Write("events.txt", "{\"PanelID\":\"3\",\"DeviceID\":\"6\",\"Seq\":\"1\"}\n");
    auto pPeer = StartPeer({"--file", strEvents});
    // Waiting for this message proves that the peer has already found no host, so the delivery
    // below can only come from a later attempt.
    EXPECT_TRUE(pPeer->WaitForStderr("waiting for 127.0.0.1:" + m_strPort, kToolTimeout)) << pPeer->ReadStderr();
    auto pHost = StartHost({"--json"});
    EXPECT_EQ(pPeer->Wait(kToolTimeout), 0) << pPeer->ReadStderr();
    EXPECT_TRUE(pHost->WaitForStdout([](const std::string& s) { return HasRecords(s, "\"delivery\"", 1); },
                                     kToolTimeout));
    pHost->Signal(SIGTERM);
    ASSERT_EQ(pHost->Wait(kToolTimeout), 0) << pHost->ReadStderr();
    std::vector<T_DELIVERY> vExpected = {{102, "{\"PanelID\":\"3\",\"DeviceID\":\"6\",\"Seq\":\"1\"}"}};
    EXPECT_EQ(Deliveries(ParseRecords(pHost->ReadStdout())), vExpected);
}

}  // namespace

namespace {

// Replaces the host under a running peer and expects the peer to find the new one without help.
TEST_F(AclhostRun, PeerReconnectsWhenTheHostRestarts)
{
    auto fnDelivered = [](const std::string& s) { return HasRecords(s, "\"delivery\"", 1); };
    auto pFirst = StartHost({"--json"});
    // Without a count the peer goes on generating through the restart, so the second host is sure
    // to have something to receive.
    auto pPeer = StartPeer({"--generate", "--panels", "3", "--devices", "6", "--rate", "20"});
    ASSERT_TRUE(pFirst->WaitForStdout(fnDelivered, kToolTimeout));
    pFirst->Signal(SIGTERM);
    ASSERT_EQ(pFirst->Wait(kToolTimeout), 0) << pFirst->ReadStderr();

    // Starts only after the first host has exited, because both use the same port.
    auto pSecond = StartHost({"--json"});
    EXPECT_TRUE(pSecond->WaitForStdout(fnDelivered, kToolTimeout)) << pPeer->ReadStderr();
    pPeer->Signal(SIGTERM);
    EXPECT_EQ(pPeer->Wait(kToolTimeout), 0);
    pSecond->Signal(SIGTERM);
    EXPECT_EQ(pSecond->Wait(kToolTimeout), 0) << pSecond->ReadStderr();
    // The peer reconnects the moment the first host closes its connection, so it may land once
    // more in the stopping host's backlog before that host's listener goes.
    std::string strPeer = pPeer->ReadStderr();
    EXPECT_GE(CountOccurrences(strPeer, "aclpeer: connected to"), 2) << strPeer;
    // The leading space matters: without it "10 reconnect(s)" would match as well.
    EXPECT_EQ(strPeer.find(" 0 reconnect(s)"), std::string::npos) << strPeer;
    // How many events reach the second host depends on timing, so only their channel is checked:
    // panel 3, device 6 belongs to 102 alone.
    for (const T_DELIVERY& delivery : Deliveries(ParseRecords(pSecond->ReadStdout()))) {
        EXPECT_EQ(delivery.ullChID, 102u);
    }
}

}  // namespace
