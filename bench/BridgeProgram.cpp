/*
 * Measures external receivers by running each as a child process and watching the file it fills.
 * The factory functions find the executable and record why it cannot run; Flood then makes a
 * scratch directory, has Start launch the command built by Command, and releases the sender once
 * the output has settled. Progress is judged from the growing line count, and CPU time and memory
 * are read from /proc. These readings need the child alive, so Stop and the removal of the
 * directory come last.
 */
#include "bench/BridgeProgram.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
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

#include "bench/LineGenerator.h"
#include "bench/LoopbackSocket.h"

namespace {

// Where scripts/setup unpacks syslog-ng when the system's log daemon is rsyslog (the two
// packages conflict).
const char kSyslogNgRoot[] = "/opt/acl-bench/syslog-ng";
const int kStartTimeoutMS = 10000;
// Counts from the last growth of the file, not from the start of the flood, so a slow program that
// keeps writing is not cut off.
const int kStallTimeoutMS = 10000;
// The connection's events reach aclhost's file before the flood; the count is read once it rests.
const int kSettleMS = 300;
// Also the grain of the measured time: the end of a flood is noticed up to about one step late.
const std::chrono::milliseconds kPollStep(2);

bool IsExecutable(const std::string& strPath) { return access(strPath.c_str(), X_OK) == 0; }

// The program in PATH or in the system directories that PATH often lacks for a non-root user.
std::string FindProgram(const std::string& strName)
{
    std::string strDirs = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Appended, so a program found through PATH wins over one in these directories.
    strDirs += ":/usr/sbin:/sbin";
    std::istringstream dirs(strDirs);
    for (std::string strDir; std::getline(dirs, strDir, ':');) {
        if (!strDir.empty() && IsExecutable(strDir + "/" + strName)) {
            return strDir + "/" + strName;
        }
    }
    return std::string();
}

// The first versioned module directory (such as 3.38) below strRoot/usr/lib/syslog-ng.
std::string SyslogNgVersion(const std::string& strRoot)
{
    // With an error code, a missing directory gives an empty loop instead of an exception, and the
    // function returns an empty string.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(strRoot + "/usr/lib/syslog-ng", error)) {
        const std::string strName = entry.path().filename().string();
        if (entry.is_directory() && !strName.empty() && std::isdigit(static_cast<unsigned char>(strName[0]))) {
            return strName;
        }
    }
    return std::string();
}

// Whether a TCP socket listens on the port (the system's socket table, IPv4 and IPv6).
bool IsListening(uint16_t usPort)
{
    // The table writes ports as four upper-case hex digits: 8080 becomes ":1F90", and 514 becomes
    // ":0202" with its leading zero.
    char sPort[8];
    std::snprintf(sPort, sizeof(sPort), ":%04X", usPort);
    for (const char* sTable : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream table(sTable);
        std::string strLine;
        // Drops the heading line of the table.
        std::getline(table, strLine);
        while (std::getline(table, strLine)) {
            std::istringstream fields(strLine);
            std::string strSlot, strLocal, strRemote, strState;
            fields >> strSlot >> strLocal >> strRemote >> strState;
            // The local address ends in the port, as in "0100007F:1F90", so comparing the last
            // five characters works for the short IPv4 and the long IPv6 form alike.
            const bool bPort = strLocal.size() > 5 && strLocal.compare(strLocal.size() - 5, 5, sPort) == 0;
            // 0A is the listening state. Established connections show the same local port with
            // another state and must not count.
            if (bPort && strState == "0A") {
                return true;
            }
        }
    }
    return false;
}

// User plus system CPU seconds of a process and all its threads.
double ProcessCpuSeconds(pid_t iPid)
{
    std::ifstream stat("/proc/" + std::to_string(iPid) + "/stat");
    std::string strStat((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The process name stands in parentheses and may itself hold spaces or parentheses, so fields
    // can be counted only after the last closing one. Skipping two characters lands on the state.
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
    // The fields count clock ticks: with 100 ticks a second, 200 user and 50 system ticks make 2.5
    // s.
    return static_cast<double>(ullUser + ullSystem) / sysconf(_SC_CLK_TCK);
}

// The kernel reports this line in kB, and atol skips the blanks before the number. Returns 0 when
// the process is gone or has no such line.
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
        // The program may create its file only with the first line, so a failed open means no
        // lines yet and is tried again on the next call.
        if (m_iFd < 0 && (m_iFd = open(m_strPath.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
            return 0;
        }
        for (;;) {
            // Reads from the remembered offset, so a call costs only what was added since the last
            // one, however long the file has grown.
            const ssize_t iGot = pread(m_iFd, m_vBuffer.data(), m_vBuffer.size(), static_cast<off_t>(m_ullOffset));
            // End of file and a read error both end the call with the total so far; the next call
            // goes on from the same offset.
            if (iGot <= 0) {
                return m_ullLines;
            }
            m_ullOffset += static_cast<uint64_t>(iGot);
            const char* pEnd = m_vBuffer.data() + iGot;
            // memchr returns null when no line feed is left, which ends the loop. A line cut off
            // at the end of a read is counted once its line feed arrives.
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
    uint64_t m_ullOffset = 0;
    uint64_t m_ullLines = 0;
};

// Polls the file until its count has rested for kSettleMS; returns the count.
uint64_t SettledLines(CGrowingFile& file)
{
    uint64_t ullLines = file.Lines();
    auto tQuietSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - tQuietSince < std::chrono::milliseconds(kSettleMS)) {
        std::this_thread::sleep_for(kPollStep);
        const uint64_t ullNow = file.Lines();
        if (ullNow != ullLines) {
            ullLines = ullNow;
            // Any growth restarts the wait, so lines that keep coming less than kSettleMS apart
            // hold this function until they stop.
            tQuietSince = std::chrono::steady_clock::now();
        }
    }
    return ullLines;
}

// The temporary stream is closed at the end of the statement, so the text is in the file before
// the program that reads it starts.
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
    // The unpacked copy is used only when no installed syslog-ng was found. A non-empty m_strRoot
    // then tells Command and Start to add the module and library paths.
    if (program.m_strExecutable.empty() && IsExecutable(std::string(kSyslogNgRoot) + "/usr/sbin/syslog-ng")) {
        program.m_strRoot = kSyslogNgRoot;
        program.m_strExecutable = program.m_strRoot + "/usr/sbin/syslog-ng";
    }
    // The version is required too: it goes into the configuration's first line and into the module
    // path.
    if (program.m_strExecutable.empty() || SyslogNgVersion(program.m_strRoot).empty()) {
        program.m_strMissing = std::string("syslog-ng is not installed (Debian package syslog-ng-core; scripts/setup ") +
                               "unpacks it into " + kSyslogNgRoot + ")";
    }
    return program;
}

// For the two daemons this also writes the configuration, so strDir must exist. All three commands
// keep the program in the foreground: one that detached would leave Start with the PID of a
// process that has ended, useless for /proc and for signals.
std::vector<std::string> CBridgeProgram::Command(const std::string& strDir, uint16_t usPort) const
{
    const std::string strPort = std::to_string(usPort);
    const std::string strOut = strDir + "/out.log";
    switch (m_eKind) {
    case eKindAclhost: {
        std::vector<std::string> vArgs = {m_strExecutable, "run", m_strPlugin, "--port", strPort};
        for (unsigned k = 0; k < m_uiChannels; ++k) {
            vArgs.push_back("--channel");
            // Builds ID=panel:device from the generator's own functions, so the channels match the
            // lines the sender produces.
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
        return {m_strExecutable, "-n", "-f", strDir + "/rsyslog.conf", "-i", strDir + "/rsyslog.pid"};
    case eKindSyslogNg: {
        WriteText(strDir + "/syslog-ng.conf",
                  "@version: " + SyslogNgVersion(m_strRoot) + "\n"
                  "source s_bench { network(ip(\"127.0.0.1\") port(" + strPort + ") transport(\"tcp\")); };\n"
                  "destination d_bench { file(\"" + strOut + "\"); };\n"
                  "log { source(s_bench); destination(d_bench); flags(flow-control); };\n");
        // The persist, PID and control files go into the scratch directory, so the run neither
        // touches a system syslog-ng nor inherits state from an earlier flood.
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
    return m_eKind == eKindAclhost ? block.EventsInFirst(ullLines) : ullLines;
}

bool CBridgeProgram::Start(const std::string& strDir, uint16_t usPort, std::string& strError)
{
    const std::vector<std::string> vArgs = Command(strDir, usPort);
    std::vector<char*> vArgv;
    for (const std::string& strArg : vArgs) {
        // The pointers refer to the strings in vArgs, which must therefore stay alive and
        // unchanged until execve. The cast only meets its signature.
        vArgv.push_back(const_cast<char*>(strArg.c_str()));
    }
    vArgv.push_back(nullptr);
    // aclhost prints its deliveries, so its standard output becomes the measured file. The daemons
    // open out.log themselves, and their standard output is discarded.
    const std::string strOut = m_eKind == eKindAclhost ? strDir + "/out.log" : "/dev/null";
    const std::string strErr = strDir + "/stderr.log";
    // The child runs only async-signal-safe calls (the plug-in's threads exist), so its
    // environment is made here.
    const std::string strLibraries = "LD_LIBRARY_PATH=" + m_strRoot + "/usr/lib/syslog-ng";
    std::vector<char*> vEnv;
    for (char** pp = environ; *pp != nullptr; ++pp) {
        // An inherited LD_LIBRARY_PATH is left out only when a replacement is added below, so the
        // variable does not appear twice.
        if (m_strRoot.empty() || std::strncmp(*pp, "LD_LIBRARY_PATH=", 16) != 0) {
            vEnv.push_back(*pp);
        }
    }
    if (!m_strRoot.empty()) {
        vEnv.push_back(const_cast<char*>(strLibraries.c_str()));
    }
    vEnv.push_back(nullptr);
    m_iPid = fork();
    if (m_iPid == 0) {
        const int iOut = open(strOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int iErr = open(strErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(iOut, STDOUT_FILENO);
        dup2(iErr, STDERR_FILENO);
        execve(vArgv[0], vArgv.data(), vEnv.data());
        // Reached only when execve failed. The parent sees the exit in its wait loop; _exit keeps
        // the child from flushing stdio buffers copied from the parent.
        _exit(127);
    }
    if (m_iPid < 0) {
        strError = "cannot fork";
        return false;
    }
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMS);
    // The sender connects right after Start returns, so the port must already be listening by
    // then.
    while (!IsListening(usPort)) {
        if (waitpid(m_iPid, nullptr, WNOHANG) == m_iPid || std::chrono::steady_clock::now() > tEnd) {
            m_iPid = -1;
            std::ifstream err(strErr);
            std::string strLog((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
            // The start of the program's error output goes into the reason, because Flood deletes
            // the directory holding the log.
            strError = "did not listen on port " + std::to_string(usPort) + ": " + strLog.substr(0, 400);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Does nothing without a child, so Flood can call it after a failed Start as well. Otherwise it
// returns only once the child has been reaped, which leaves no zombie and lets the directory be
// removed with nobody writing to it.
void CBridgeProgram::Stop()
{
    if (m_iPid <= 0) {
        return;
    }
    kill(m_iPid, SIGTERM);
    const auto tEnd = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(m_iPid, nullptr, WNOHANG) != m_iPid) {
        if (std::chrono::steady_clock::now() > tEnd) {
            // SIGKILL cannot be caught, so the blocking wait that follows ends.
            kill(m_iPid, SIGKILL);
            waitpid(m_iPid, nullptr, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    m_iPid = -1;
}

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
    const uint16_t usPort = CLoopbackSocket::FindFreePort();
    // The flood is prepared only when the program listens; sending itself waits for Go.
    bool bDone = Start(strDir, usPort, strError) && sender.BeginFlood(usPort, ullLines);
    if (bDone) {
        CGrowingFile file(strDir + "/out.log");
        // Lines already in the file, such as those for the connection, are added to the target.
        // With 2 lines there and 980000 expected, the flood ends at 980002; without the 2 it would
        // end early.
        const uint64_t ullTarget = SettledLines(file) + ExpectedLines(block, ullLines);
        // Taken after the output has settled, so starting up is not charged to the flood.
        const double dCpuBefore = ProcessCpuSeconds(m_iPid);
        result = TRunResult();
        result.lRssBeforeKiB = ProcessResidentKiB(m_iPid);
        const uint64_t ullStartNs = CRunProbe::NowNs();
        bDone = sender.Go();
        // Starts at 0 although the file may already hold lines; the first look then merely counts
        // as growth.
        uint64_t ullSeen = 0;
        auto tLastGrowth = std::chrono::steady_clock::now();
        while (bDone && ullSeen < ullTarget) {
            std::this_thread::sleep_for(kPollStep);
            const uint64_t ullNow = file.Lines();
            if (ullNow != ullSeen) {
                ullSeen = ullNow;
                tLastGrowth = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - tLastGrowth > std::chrono::milliseconds(kStallTimeoutMS)) {
                strError = "the file stalled at " + std::to_string(ullSeen) + " of " + std::to_string(ullTarget) +
                           " lines";
                bDone = false;
            }
        }
        result.dSeconds = (CRunProbe::NowNs() - ullStartNs) / 1e9;
        // Must be read before Stop, since the /proc entries vanish with the process.
        result.dCpuSeconds = ProcessCpuSeconds(m_iPid) - dCpuBefore;
        result.lRssAfterKiB = ProcessResidentKiB(m_iPid);
        result.ullLines = ullLines;
        result.ullBytes = block.BytesOfFirst(ullLines);
        TSendReport report;
        // WaitDone stands first so that it also runs after a stall; the other way round, the short
        // circuit would leave the sender's report uncollected.
        bDone = sender.WaitDone(report) && bDone;
    }
    Stop();
    std::error_code error;
    // With an error code a failed removal does not throw, and it leaves the result of the flood as
    // it is.
    std::filesystem::remove_all(strDir, error);
    return bDone;
}
