// Internal: CBridgeProgram, a receiving program in a process of its own (aclhost run, rsyslog,
// syslog-ng) that listens on loopback and writes every line it takes to a file. One flood starts
// the program on a reserved port with its own configuration, lets the sender flood it, times the
// stream until the file holds every expected line, and ends the program on every path.
#ifndef BENCH_BRIDGE_PROGRAM_H
#define BENCH_BRIDGE_PROGRAM_H

#include <cstdint>
#include <string>
#include <vector>

#include "bench/BridgeChild.h"
#include "bench/LineBlock.h"
#include "bench/RunStats.h"
#include "bench/StreamSender.h"

class CBridgeProgram {
public:
    // aclhost run with the plug-in and the block's channels, standard output to the file.
    static CBridgeProgram Aclhost(const std::string& strAclhost, const std::string& strPlugin, unsigned uiChannels);
    // rsyslogd in the foreground: imtcp into omfile, nothing else loaded.
    static CBridgeProgram Rsyslog();
    // syslog-ng in the foreground: network() into file(), with flow control so that nothing is dropped.
    static CBridgeProgram SyslogNg();

    const std::string& Name() const { return m_strName; }
    // Empty when the program can run; otherwise why it is skipped.
    const std::string& Missing() const { return m_strMissing; }

    // One flood of ullLines lines; false (with the reason) when the file did not get every line.
    bool Flood(CStreamSender& sender, const CLineBlock& block, uint64_t ullLines, TRunResult& result,
               std::string& strError);

private:
    enum EKind { eKindAclhost, eKindRsyslog, eKindSyslogNg };

    CBridgeProgram(EKind eKind, const std::string& strName);

    // The command line, after writing any configuration into strDir.
    std::vector<std::string> Command(const std::string& strDir, uint16_t usPort) const;
    // Lines the file gets for ullLines lines on the wire: syslog daemons write each line,
    // aclhost each delivery (keep-alives deliver nothing, every event line one channel).
    uint64_t ExpectedLines(const CLineBlock& block, uint64_t ullLines) const;
    // Starts the program in child and waits until it listens; false, with the program ended,
    // when it does not.
    bool Start(CBridgeChild& child, const std::string& strDir, uint16_t usPort, std::string& strError) const;

    EKind m_eKind;
    std::string m_strName;
    std::string m_strMissing;
    std::string m_strExecutable;
    std::string m_strPlugin;
    std::string m_strRoot;  // syslog-ng unpacked apart from the system, or empty
    unsigned m_uiChannels = 0;
};

#endif
