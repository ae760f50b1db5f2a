/*
 * Measures how fast a log-receiving program takes a flood of lines over TCP and writes them to a
 * file, judged by the growth of that file. The factories look for the executable and note a reason
 * when it cannot be used. Flood then does a round: it starts the program on a reserved port in a
 * scratch directory, lets the sender prepare, waits for the file to rest, releases the flood and
 * counts line feeds until the expected number is there. CPU time and memory are read from /proc
 * while the program still runs, so those readings must come before it is stopped.
 */
#include "bench/BridgeProgram.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "bench/BridgeChild.h"
#include "bench/LineGenerator.h"
#include "bench/ReservedPort.h"

namespace {

// Where scripts/setup unpacks syslog-ng when the system's log daemon is rsyslog (the two
// packages conflict).
const char kSyslogNgRoot[] = "/opt/acl-bench/syslog-ng";
const int kStartTimeoutMS = 10000;
// Limits the time without growth, not the length of the flood.
const int kStallTimeoutMS = 10000;
// The connection's events reach aclhost's file before the flood; the count is read once it rests.
const int kSettleMS = 300;
const std::chrono::milliseconds kPollStep(2);

bool IsExecutable(const std::string& strPath) { return access(strPath.c_str(), X_OK) == 0; }

// The program in PATH or in the system directories that PATH often lacks for a non-root user.
std::string FindProgram(const std::string& strName)
{
    std::string strDirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Appended at the end, so a program found in PATH wins over one in the system directories.
    strDirs += ":/usr/sbin:/sbin";
    std::istringstream dirs(strDirs);
    for (std::string strDir; std::getline(dirs, strDir, ':');) {
        // An empty entry, which a shell takes as the current directory, is passed over.
        if (!strDir.empty() && IsExecutable(strDir + "/" + strName)) {
            return strDir + "/" + strName;
        }
    }
    return std::string();
}

// The first versioned module directory (such as 3.38) below strRoot/usr/lib/syslog-ng.
std::string SyslogNgVersion(const std::string& strRoot)
{
    // With the error code a missing directory gives an empty loop instead of an exception, and the
    // empty result then means "not installed".
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(strRoot + "/usr/lib/syslog-ng", error)) {
        const std::string strName = entry.path().filename().string();
        if (entry.is_directory() && !strName.empty() && std::isdigit(static_cast<unsigned char>(strName[0]))) {
            return strName;
        }
    }
    return std::string();
}

// User plus system CPU seconds of a process and all its threads.
double ProcessCpuSeconds(pid_t iPid)
{
    std::ifstream stat("/proc/" + std::to_string(iPid) + "/stat");
    std::string strStat((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold blanks or a ")", so fields are
    // counted from the last one. A process that is gone gives empty text and thus 0.
    const size_t uiParen = strStat.rfind(')');
    if (uiParen == std::string::npos) {
        return 0;
    }
    // After the name: state is field 3, utime 14 and stime 15.
    std::istringstream fields(strStat.substr(uiParen + 2));
    std::string strField;
    unsigned long long ullUser = 0, ullSystem = 0;
    for (int iField = 3; iField <= 15 && fields >> strField; ++iField) {
        if (iField == 14) {
            ullUser = std::strtoull(strField.c_str(), nullptr, 10);
        } else if (iField == 15) {
            ullSystem = std::strtoull(strField.c_str(), nullptr, 10);
        }
    }
    // The kernel counts in clock ticks: 250 ticks at 100 a second are 2.5 s.
    return static_cast<double>(ullUser + ullSystem) / sysconf(_SC_CLK_TCK);
}

// atol skips the blanks after the label and stops at the unit. Returns 0 when the process or the
// entry is missing.
long ProcessResidentKiB(pid_t iPid)
{
    std::ifstream status("/proc/" + std::to_string(iPid) + "/status");
    for (std::string strLine; std::getline(status, strLine);) {
        if (strLine.compare(0, 6, "VmRSS:") == 0) {
            return std::atol(strLine.c_str() + 6);
        }
    }
    return 0;
}

// Counts the line feeds of a file that another process is writing, reading only what was added.
class CGrowingFile {
public:
    explicit CGrowingFile(const std::string& strPath) : m_strPath(strPath), m_vBuffer(1 << 20) {}
    ~CGrowingFile()
    {
        if (m_iFd >= 0) {
            close(m_iFd);
        }
    }
    CGrowingFile(const CGrowingFile&) = delete;
    CGrowingFile& operator=(const CGrowingFile&) = delete;

    uint64_t Lines()
    {
        // Opened at the first call that finds the file, because the program may create it only
        // when the first line arrives; until then the count is 0.
        if (m_iFd < 0 && (m_iFd = open(m_strPath.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
            return 0;
        }
        for (;;) {
            // Reads on from the stored offset until nothing more is there. A read error ends the
            // call in the same way, with the count so far.
            const ssize_t iGot = pread(m_iFd, m_vBuffer.data(), m_vBuffer.size(), static_cast<off_t>(m_ullOffset));
            if (iGot <= 0) {
                return m_ullLines;
            }
            m_ullOffset += static_cast<uint64_t>(iGot);
            const char* pEnd = m_vBuffer.data() + iGot;
            // Each hit moves p just behind the line feed; after one in the last byte the remaining
            // length is 0 and memchr ends the loop. A line cut by the end of the buffer counts
            // once, when its line feed is read.
            for (const char* p = m_vBuffer.data(); (p = static_cast<const char*>(std::memchr(p, '\n', pEnd - p)));
                 ++p) {
                ++m_ullLines;
            }
        }
    }

private:
    std::string m_strPath;
    std::vector<char> m_vBuffer;
    int m_iFd = -1;
    // m_ullLines is the number of line feeds in the first m_ullOffset bytes; the two advance
    // together.
    uint64_t m_ullOffset = 0;
    uint64_t m_ullLines = 0;
};

// Polls the file until its count has rested for kSettleMS; returns the count.
uint64_t SettledLines(CGrowingFile& file)
{
    // Every change restarts the quiet time, so this returns only once the file rests and has to be
    // called before lines flow.
    uint64_t ullLines = file.Lines();
    auto tQuietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - tQuietSince < std::chrono::milliseconds(kSettleMS)) {
        std::this_thread::sleep_for(kPollStep);
        const uint64_t ullNow = file.Lines();
        if (ullNow != ullLines) {
            ullLines = ullNow;
            tQuietSince = std::chrono::steady_clock::now();
        }
    }
    return ullLines;
}

// The temporary stream closes at the end of the statement, so the text is in the file before the
// program is started.
void WriteText(const std::string& strPath, const std::string& strText) { std::ofstream(strPath) << strText; }

}  // namespace

CBridgeProgram::CBridgeProgram(EKind eKind, const std::string& strName) : m_eKind(eKind), m_strName(strName) {}

CBridgeProgram CBridgeProgram::Aclhost(const std::string& strAclhost, const std::string& strPlugin,
                                       unsigned uiChannels)
{
    CBridgeProgram program(eKindAclhost, "aclhost run > file (text)");
    program.m_strExecutable = strAclhost;
    program.m_strPlugin = strPlugin;
    program.m_uiChannels = uiChannels;
    if (!IsExecutable(strAclhost)) {
        program.m_strMissing = "not built (" + strAclhost + ")";
    }
    return program;
}

CBridgeProgram CBridgeProgram::Rsyslog()
{
    CBridgeProgram program(eKindRsyslog, "rsyslog imtcp -> omfile");
    program.m_strExecutable = FindProgram("rsyslogd");
    if (program.m_strExecutable.empty()) {
        program.m_strMissing = "rsyslogd is not installed (Debian package rsyslog; scripts/setup installs it)";
    }
    return program;
}

CBridgeProgram CBridgeProgram::SyslogNg()
{
    CBridgeProgram program(eKindSyslogNg, "syslog-ng network() -> file()");
    program.m_strExecutable = FindProgram("syslog-ng");
    if (program.m_strExecutable.empty() && IsExecutable(std::string(kSyslogNgRoot) + "/usr/sbin/syslog-ng")) {
        // Set only for the unpacked copy. An empty m_strRoot means an installed program, which
        // finds its own libraries and modules.
        program.m_strRoot = kSyslogNgRoot;
        program.m_strExecutable = program.m_strRoot + "/usr/sbin/syslog-ng";
    }
    // The version is needed as well as the executable, because it goes into the configuration and,
    // for the unpacked copy, into the module path.
    if (program.m_strExecutable.empty() || SyslogNgVersion(program.m_strRoot).empty()) {
        program.m_strMissing = std::string("syslog-ng is not installed (Debian package syslog-ng-core; scripts/setup ") +
                               "unpacks it into " + kSyslogNgRoot + ")";
    }
    return program;
}

// Builds the argument list and, for rsyslog and syslog-ng, also writes their configuration, so
// strDir must exist before the call.
std::vector<std::string> CBridgeProgram::Command(const std::string& strDir, uint16_t usPort) const
{
    const std::string strPort = std::to_string(usPort);
    // Start and Flood build this same path themselves, so the file name must change in all three
    // places.
    const std::string strOut = strDir + "/out.log";
    switch (m_eKind) {
    case eKindAclhost: {
        std::vector<std::string> vArgs = {m_strExecutable, "run", m_strPlugin, "--port", strPort};
        for (unsigned k = 0; k < m_uiChannels; ++k) {
            vArgs.push_back("--channel");
            // One argument for each channel in the form ID=panel:device, with the numbers the line
            // generator uses.
            vArgs.push_back(std::to_string(CLineGenerator::ChannelID(k)) + "=" +
                            std::to_string(CLineGenerator::PanelOf(k)) + ":" +
                            std::to_string(CLineGenerator::DeviceOf(k)));
        }
        return vArgs;
    }
    case eKindRsyslog:
        WriteText(strDir + "/rsyslog.conf", "global(workDirectory=\"" + strDir + "\")\n"
                                            "module(load=\"imtcp\")\n"
                                            "ruleset(name=\"bench\") { action(type=\"omfile\" file=\"" + strOut +
                                            "\") }\n"
                                            "input(type=\"imtcp\" address=\"127.0.0.1\" port=\"" + strPort +
                                            "\" ruleset=\"bench\")\n");
        // -n keeps rsyslogd in the foreground. If it went to the background, the forked process
        // would exit and be taken for a failed start.
        return {m_strExecutable, "-n", "-f", strDir + "/rsyslog.conf", "-i", strDir + "/rsyslog.pid"};
    case eKindSyslogNg: {
        // With flow-control a slow file holds back the reading of the socket instead of causing
        // dropped messages, which the line count relies on.
        WriteText(strDir + "/syslog-ng.conf",
                  "@version: " + SyslogNgVersion(m_strRoot) + "\n"
                  "source s_bench { network(ip(\"127.0.0.1\") port(" + strPort + ") transport(\"tcp\")); };\n"
                  "destination d_bench { file(\"" + strOut + "\"); };\n"
                  "log { source(s_bench); destination(d_bench); flags(flow-control); };\n");
        // -F keeps it in the foreground. State, pid and control files go into the scratch
        // directory, away from those of a system daemon.
        std::vector<std::string> vArgs = {m_strExecutable, "-F", "-f", strDir + "/syslog-ng.conf",
                                          "-R", strDir + "/syslog-ng.persist", "-p", strDir + "/syslog-ng.pid",
                                          "-c", strDir + "/syslog-ng.ctl"};
        if (!m_strRoot.empty()) {
            vArgs.push_back("--module-path=" + m_strRoot + "/usr/lib/syslog-ng/" + SyslogNgVersion(m_strRoot));
        }
        return vArgs;
    }
    }
    return {};
}

uint64_t CBridgeProgram::ExpectedLines(const CLineBlock& block, uint64_t ullLines) const
{
    // aclhost is measured by the events among the lines, the other two by every line. With one
    // keep-alive in 50, 1,000,000 lines leave 980,000 events.
    return m_eKind == eKindAclhost ? block.EventsInFirst(ullLines) : ullLines;
}

bool CBridgeProgram::Start(CBridgeChild& child, const std::string& strDir, uint16_t usPort, std::string& strError) const
{
    // aclhost writes its events to standard output, so that becomes the counted file. The others
    // open out.log themselves.
    const std::string strOut = m_eKind == eKindAclhost ? strDir + "/out.log" : "/dev/null";
    std::vector<std::string> vEnv;
    for (char** pp = environ; *pp != nullptr; ++pp) {
        // An inherited library path is left out when the unpacked copy gets its own below, so the
        // variable does not appear twice.
        if (m_strRoot.empty() || std::strncmp(*pp, "LD_LIBRARY_PATH=", 16) != 0) {
            vEnv.push_back(*pp);
        }
    }
    if (!m_strRoot.empty()) {
        vEnv.push_back("LD_LIBRARY_PATH=" + m_strRoot + "/usr/lib/syslog-ng");
    }
    // Command runs first and has written the configuration by the time the child is forked; the
    // wait happens only when the fork worked.
    return child.Start(Command(strDir, usPort), vEnv, strOut, strDir + "/stderr.log", strError) &&
           child.WaitListening(usPort, kStartTimeoutMS, strError);
}

// Runs one round and fills result. False when the program does not start, the sender fails or the
// file stops growing; what was measured up to then may already be in result.
bool CBridgeProgram::Flood(CStreamSender& sender, const CLineBlock& block, uint64_t ullLines, TRunResult& result,
                           std::string& strError)
{
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char sDir[] = "/tmp/acl-bench-bridge-XXXXXX";
    if (mkdtemp(sDir) == nullptr) {
        strError = "cannot make a scratch directory";
        return false;
    }
    const std::string strDir = sDir;
    const CReservedPort port;
    if (port.Port() == 0) {
        strError = "no free port outside the ephemeral range";
        return false;
    }
    const uint16_t usPort = port.Port();
    // Ended however the flood goes: the child's destructor stops the program.
    CBridgeChild child;
    // The sender is prepared before the file is watched, so lines caused by its connection belong
    // to the starting count and not to the flood.
    bool bDone = Start(child, strDir, usPort, strError) && sender.BeginFlood(usPort, ullLines);
    if (bDone) {
        CGrowingFile file(strDir + "/out.log");
        // The target is a total for the file: 2 lines at rest and 980,000 expected give 980,002.
        const uint64_t ullTarget = SettledLines(file) + ExpectedLines(block, ullLines);
        // Read after the file has settled, so the cost of starting up is not charged to the flood.
        const double dCpuBefore = ProcessCpuSeconds(child.Pid());
        result = TRunResult();
        result.lRssBeforeKiB = ProcessResidentKiB(child.Pid());
        const uint64_t ullStartNs = CRunProbe::NowNs();
        bDone = sender.Go();
        uint64_t ullSeen = 0;
        auto tLastGrowth = std::chrono::steady_clock::now();
        while (bDone && ullSeen < ullTarget) {
            std::this_thread::sleep_for(kPollStep);
            const uint64_t ullNow = file.Lines();
            if (ullNow != ullSeen) {
                ullSeen = ullNow;
                // Any growth restarts the stall time, so a slow program may take as long as it
                // needs while it keeps writing.
                tLastGrowth = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - tLastGrowth > std::chrono::milliseconds(kStallTimeoutMS)) {
                strError = "the file stalled at " + std::to_string(ullSeen) + " of " + std::to_string(ullTarget) +
                           " lines";
                bDone = false;
            }
        }
        // Runs from just before Go until the last expected line was seen, so it can include one
        // poll step of 2 ms.
        result.dSeconds = (CRunProbe::NowNs() - ullStartNs) / 1e9;
        result.dCpuSeconds = ProcessCpuSeconds(child.Pid()) - dCpuBefore;
        result.lRssAfterKiB = ProcessResidentKiB(child.Pid());
        // The number of lines sent, also for aclhost with its fewer events, so that rates compare
        // between programs.
        result.ullLines = ullLines;
        result.ullBytes = block.BytesOfFirst(ullLines);
        TSendReport report;
        // WaitDone stands first so that it is called even after a stall; the other way round, a
        // false bDone would skip it.
        bDone = sender.WaitDone(report) && bDone;
    }
    // Stopped before the directory is removed, since the program still has files open there.
    child.Stop();
    std::error_code error;
    // With the error code a failed removal neither throws nor changes the result of the round.
    std::filesystem::remove_all(strDir, error);
    return bDone;
}
