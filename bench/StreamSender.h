// Internal: CStreamSender, the OnGuard-side peer of the benchmarks, run in a child process so
// that the parent's resource usage is the receiving side alone. The parent drives it through a
// socket pair: flood pre-generated lines, send timestamped lines at a steady rate, or hold a
// connection open (reconnecting whenever the receiver drops it).
#ifndef BENCH_STREAM_SENDER_H
#define BENCH_STREAM_SENDER_H

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "bench/LineBlock.h"
#include "bench/LineGenerator.h"

// What the sender did for one command.
struct TSendReport {
    int32_t iStatus;     // 0 when everything was sent
    uint32_t uiConnections;
    uint64_t ullLines;
    uint64_t ullBytes;
};

class CStreamSender {
public:
    // Both are read by the child after the fork; they must outlive Start().
    CStreamSender(const CLineBlock& block, const CLineGenerator& generator);
    ~CStreamSender();

    CStreamSender(const CStreamSender&) = delete;
    CStreamSender& operator=(const CStreamSender&) = delete;

    // Floods over TLS may follow, with the CA, sender certificate and key of these PEM files.
    // Call before Start().
    void SetTlsFiles(const std::string& strCA, const std::string& strCert, const std::string& strKey);
    // Forks the sender process. Call before any thread exists in this process.
    bool Start();

    // A flood of the first ullLines lines of the repeated block, in writes of varying sizes that
    // split lines, over TLS when bTls. Returns once the sender is connected; Go() starts the flood.
    bool BeginFlood(uint16_t usPort, uint64_t ullLines, bool bTls = false);
    // The same flood as an acknowledged stream: the stream's name first, then every line numbered
    // from the plug-in's answer on (the block's keep-alives too, so that each is not answered at
    // once), the confirmations read and dropped as they come.
    bool BeginAcknowledgedFlood(uint16_t usPort, uint64_t ullLines);
    // ullLines timestamped event lines, uiRate a second, one write each. Go() starts them.
    bool BeginPaced(uint16_t usPort, uint64_t ullLines, uint32_t uiRate);
    bool Go();
    // Waits for the end of a flood or paced run.
    bool WaitDone(TSendReport& report);

    // Keeps one connection open until EndHold, reconnecting after every drop; each new connection
    // first sends one event line (so the host sees when the peer is served), then a keep-alive a second.
    bool BeginHold(uint16_t usPort);
    bool EndHold(TSendReport& report);

private:
    struct TCommand {
        int32_t iMode;
        uint32_t uiPort;
        uint64_t ullLines;
        uint32_t uiRate;
        uint32_t uiTls;  // 1: the flood goes over TLS
    };

    bool SendCommand(int32_t iMode, uint16_t usPort, uint64_t ullLines, uint32_t uiRate, uint32_t uiTls = 0);
    bool AwaitConnected();

    [[noreturn]] void ChildMain();
    TSendReport Flood(const TCommand& command);
    TSendReport AcknowledgedFlood(const TCommand& command);
    TSendReport Paced(const TCommand& command);
    TSendReport Hold(const TCommand& command);
    bool AwaitGo();

    const CLineBlock& m_Block;
    const CLineGenerator& m_Generator;
    std::string m_strCA;
    std::string m_strCert;
    std::string m_strKey;
    pid_t m_iChild;
    int m_iControlFd;  // the parent's end in the parent, the child's end in the child
};

#endif
