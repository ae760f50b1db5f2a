/*
 * Plays the sending peer for the benchmarks from a forked child process, which the parent steers
 * over a Unix socket pair. For a flood or paced run the parent writes a TCommand, the child
 * connects and answers one byte, then waits for the go byte, sends, and writes back a TSendReport.
 * Hold skips both bytes and runs until the stop byte. The pair carries bare structs and bytes
 * without framing, so both sides must keep to this order: Begin, Go, WaitDone, or BeginHold,
 * EndHold. Everything but the command itself reaches the child as the copy of memory made by fork.
 */
#include "bench/StreamSender.h"

#include <memory>

#include "aclpeer/PeerTls.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "bench/LoopbackSocket.h"
#include "bench/RunStats.h"
#include "wire/LenelWire.h"

namespace {

enum { eModeFlood = 1, eModePaced = 2, eModeHold = 3, eModeQuit = 4, eModeAcknowledgedFlood = 5 };

const char kConnected = 'C';
const char kFailed = 'E';
const char kGo = 'G';
const char kStop = 'S';
const int kConnectTimeoutMS = 5000;

// Loops because write may take only part of the buffer. An interrupted call is repeated; on any
// other failure it returns false, and part of the data may already be on its way.
bool WriteExact(int iFd, const void* pData, size_t uiLen)
{
    const char* p = static_cast<const char*>(pData);
    while (uiLen > 0) {
        const ssize_t iDone = write(iFd, p, uiLen);
        if (iDone < 0 && errno == EINTR) {
            continue;
        }
        if (iDone <= 0) {
            return false;
        }
        p += iDone;
        uiLen -= static_cast<size_t>(iDone);
    }
    return true;
}

// End of file counts as failure even after some bytes. That is how ChildMain's loop ends when the
// parent's end closes, and how the parent notices a child that is gone.
bool ReadExact(int iFd, void* pData, size_t uiLen)
{
    char* p = static_cast<char*>(pData);
    while (uiLen > 0) {
        const ssize_t iDone = read(iFd, p, uiLen);
        if (iDone < 0 && errno == EINTR) {
            continue;
        }
        if (iDone <= 0) {
            return false;
        }
        p += iDone;
        uiLen -= static_cast<size_t>(iDone);
    }
    return true;
}

// Write sizes: mostly large (the sender should not be what limits a fast reader), sometimes
// small, and never aligned with line ends.
class CWriteSizes {
public:
    // The multiplication wraps modulo 2^32 by design. The low 8 bits of the state are dropped
    // because they repeat with short periods in such a generator. From the seed 12345 the first
    // state is 87628868, so uiRandom is 342300; its remainder by 100 is 0, below 15, which selects
    // a small write of 1 + 342300 % 512 = 285 bytes.
    size_t Next() {
        m_uiState = m_uiState * 1664525u + 1013904223u;
        const uint32_t uiRandom = m_uiState >> 8;
        if (uiRandom % 100 < 15) {
            return 1 + uiRandom % 512;
        }
        // The + 1 makes the upper bound inclusive: sizes run from 4096 to 65536.
        return 4096 + uiRandom % (65536 - 4096 + 1);
    }

private:
    // A fixed seed, and a new object for each flood, so that every run draws the same series of
    // sizes.
    uint32_t m_uiState = 12345;
};

// The nonzero status makes WaitDone return false. ChildMain sends this report even when the
// connect failed, after the kFailed byte.
TSendReport Failed() { return TSendReport{1, 0, 0, 0}; }

// One incarnation for the whole run: its connections continue one stream.
const std::string kStreamLine = LenelWire::StreamLine("bench", "1");
const std::string kKeepAliveLine = std::string(LenelWire::kKeepAlive) + "\n";
// A threshold, not a limit: the size is tested before a line is appended, so a block can exceed it
// by part of its last line.
const size_t kNumberedBlockBytes = 64 * 1024;

// The first line the plug-in sends, "ACK <n>": n, the highest sequence it has for the stream.
bool ReadAnswer(CLoopbackSocket& peer, uint64_t& ullHighest)
{
    // Reads byte by byte so that nothing after the line feed is taken from the socket. An answer
    // with no line feed in its first 64 bytes fails, as does a closed connection.
    std::string strAnswer;
    char cByte = 0;
    while (strAnswer.size() < 64 && peer.Recv(&cByte, 1) == 1) {
        if (cByte == '\n') {
            return LenelWire::ReadAck(strAnswer.data(), strAnswer.size(), &ullHighest);
        }
        strAnswer += cByte;
    }
    return false;
}

// A sequence as decimal text, counted up in place: converting each number afresh costs a 64-bit
// division per digit, a library call on i386, which would make the sender, not the plug-in, the
// limit of the acknowledged flood.
class CSequenceText {
public:
    // Writes the digits from right to left in front of a fixed trailing space. The do loop runs at
    // least once, so 0 becomes "0 ". The longest 64-bit value has 20 digits, which with the space
    // fits the 24 bytes.
    explicit CSequenceText(uint64_t ullSeq) : m_pFirst(m_sDigits + sizeof(m_sDigits) - 1)
    {
        m_sDigits[sizeof(m_sDigits) - 1] = ' ';
        do {
            *--m_pFirst = static_cast<char>('0' + ullSeq % 10);
            ullSeq /= 10;
        } while (ullSeq > 0);
    }

    // The next sequence.
    void Next()
    {
        // Starts at the last digit, just before the space, and carries leftwards: 199 turns its
        // nines to zeros and raises the 1, giving 200. With 99 the carry runs past m_pFirst, so a
        // new leading 1 is put in front, giving 100.
        char* p = m_sDigits + sizeof(m_sDigits) - 2;
        for (; p >= m_pFirst && *p == '9'; --p) {
            *p = '0';
        }
        if (p < m_pFirst) {
            *--m_pFirst = '1';
        } else {
            ++*p;
        }
    }

    // Appends "<sequence> " to strOut.
    void AppendTo(std::string& strOut) const
    {
        strOut.append(m_pFirst, static_cast<size_t>(m_sDigits + sizeof(m_sDigits) - m_pFirst));
    }

private:
    char m_sDigits[24];
    // Points into m_sDigits of this same object, so the object must not be copied: the copy would
    // point into the source's digits.
    char* m_pFirst;
};

// Reads and drops what the plug-in has confirmed so far, without waiting.
void DropConfirmations(int iFd)
{
    // Stops alike on an empty socket, an end of stream and an error; a broken connection shows up
    // in the next send instead.
    char sBuffer[4096];
    while (recv(iFd, sBuffer, sizeof(sBuffer), MSG_DONTWAIT) > 0) {
    }
}

}  // namespace

CStreamSender::CStreamSender(const CLineBlock& block, const CLineGenerator& generator)
    : m_Block(block), m_Generator(generator), m_iChild(-1), m_iControlFd(-1)
{
}

// Without a child there is nothing to stop, and m_iControlFd may not be a descriptor. The control
// end is closed before waitpid so that a child waiting for a command sees end of file and leaves
// even if the quit command did not reach it.
CStreamSender::~CStreamSender()
{
    if (m_iChild <= 0) {
        return;
    }
    SendCommand(eModeQuit, 0, 0, 0);
    close(m_iControlFd);
    int iStatus = 0;
    waitpid(m_iChild, &iStatus, 0);
}

// Each process closes the end it does not use; otherwise its own copy would keep the other end
// open and hide the end of file when the other process exits. The child never returns from here,
// since ChildMain ends in _exit.
bool CStreamSender::Start()
{
    int aiFds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, aiFds) != 0) {
        return false;
    }
    m_iChild = fork();
    if (m_iChild < 0) {
        close(aiFds[0]);
        close(aiFds[1]);
        return false;
    }
    if (m_iChild == 0) {
        close(aiFds[0]);
        m_iControlFd = aiFds[1];
        ChildMain();
    }
    close(aiFds[1]);
    m_iControlFd = aiFds[0];
    return true;
}

// The child reads these members from its copy of the object, so a change made after the fork would
// not reach it.
void CStreamSender::SetTlsFiles(const std::string& strCA, const std::string& strCert, const std::string& strKey)
{
    m_strCA = strCA;
    m_strCert = strCert;
    m_strKey = strKey;
}

bool CStreamSender::SendCommand(int32_t iMode, uint16_t usPort, uint64_t ullLines, uint32_t uiRate, uint32_t uiTls)
{
    const TCommand command = {iMode, usPort, ullLines, uiRate, uiTls};
    return WriteExact(m_iControlFd, &command, sizeof(command));
}

// False both when the child reports a failed connect and when it is gone.
bool CStreamSender::AwaitConnected()
{
    char cReply = kFailed;
    return ReadExact(m_iControlFd, &cReply, 1) && cReply == kConnected;
}

bool CStreamSender::BeginFlood(uint16_t usPort, uint64_t ullLines, bool bTls)
{
    return SendCommand(eModeFlood, usPort, ullLines, 0, bTls ? 1 : 0) && AwaitConnected();
}

bool CStreamSender::BeginAcknowledgedFlood(uint16_t usPort, uint64_t ullLines)
{
    return SendCommand(eModeAcknowledgedFlood, usPort, ullLines, 0) && AwaitConnected();
}

bool CStreamSender::BeginPaced(uint16_t usPort, uint64_t ullLines, uint32_t uiRate)
{
    return SendCommand(eModePaced, usPort, ullLines, uiRate) && AwaitConnected();
}

bool CStreamSender::Go() { return WriteExact(m_iControlFd, &kGo, 1); }

// False also when the child reports a failed run; the report is then filled in and shows how many
// bytes were sent.
bool CStreamSender::WaitDone(TSendReport& report)
{
    return ReadExact(m_iControlFd, &report, sizeof(report)) && report.iStatus == 0;
}

// True means only that the command was written. The child sends no connected byte here, as it
// connects, and reconnects, on its own.
bool CStreamSender::BeginHold(uint16_t usPort) { return SendCommand(eModeHold, usPort, 0, 0); }

bool CStreamSender::EndHold(TSendReport& report)
{
    return WriteExact(m_iControlFd, &kStop, 1) && ReadExact(m_iControlFd, &report, sizeof(report));
}

// Answers each command with exactly one report, a failed one for an unknown mode, so that the
// parent's reads stay in step.
void CStreamSender::ChildMain()
{
    TCommand command = {};
    while (ReadExact(m_iControlFd, &command, sizeof(command)) && command.iMode != eModeQuit) {
        TSendReport report = Failed();
        if (command.iMode == eModeFlood) {
            report = Flood(command);
        } else if (command.iMode == eModeAcknowledgedFlood) {
            report = AcknowledgedFlood(command);
        } else if (command.iMode == eModePaced) {
            report = Paced(command);
        } else if (command.iMode == eModeHold) {
            report = Hold(command);
        }
        if (!WriteExact(m_iControlFd, &report, sizeof(report))) {
            break;
        }
    }
    // No exit handlers: they belong to the parent's runtime (and its leak checker).
    _exit(0);
}

bool CStreamSender::AwaitGo()
{
    char cGo = 0;
    return ReadExact(m_iControlFd, &cGo, 1) && cGo == kGo;
}

TSendReport CStreamSender::Flood(const TCommand& command)
{
    CLoopbackSocket peer;
    // Declared after peer, so it is destroyed first, while the socket object it works on still
    // exists.
    std::unique_ptr<CPeerTls> pTls;
    bool bConnected = peer.Connect(static_cast<uint16_t>(command.uiPort), kConnectTimeoutMS);
    if (bConnected && command.uiTls != 0) {
        T_PEER_TLS_OPTIONS options;
        options.bEnabled = true;
        options.strCA = m_strCA;
        options.strCert = m_strCert;
        options.strKey = m_strKey;
        options.strServerName = "localhost";
        pTls.reset(new CPeerTls(options, "127.0.0.1"));
        // TLS is set up before the connected byte is sent, which keeps its cost out of what
        // follows Go.
        bConnected = pTls->Begin(peer.Fd()) == E_TLS_BEGIN::Accepted;
    }
    WriteExact(m_iControlFd, bConnected ? &kConnected : &kFailed, 1);
    if (!bConnected || !AwaitGo()) {
        return Failed();
    }
    const auto fnSend = [&](const char* pData, size_t uiLen) {
        return pTls ? pTls->SendAll(std::string(pData, uiLen)) : peer.SendAll(pData, uiLen);
    };
    const uint64_t ullTotal = m_Block.BytesOfFirst(command.ullLines);
    CWriteSizes sizes;
    uint64_t ullPos = 0;
    while (ullPos < ullTotal) {
        const size_t uiOffset = static_cast<size_t>(ullPos % m_Block.Size());
        // A chunk never crosses the end of the block. With a block of 1000 bytes and ullPos at
        // 2900, the offset is 900 and at most 100 bytes go out; the next chunk starts again at
        // offset 0.
        const uint64_t ullLeft = std::min<uint64_t>(ullTotal - ullPos, m_Block.Size() - uiOffset);
        const size_t uiChunk = static_cast<size_t>(std::min<uint64_t>(sizes.Next(), ullLeft));
        if (!fnSend(m_Block.Data() + uiOffset, uiChunk)) {
            return TSendReport{1, 1, 0, ullPos};
        }
        ullPos += uiChunk;
    }
    return TSendReport{0, 1, command.ullLines, ullPos};
}

// Numbers the block's lines block by block, as a sender would that numbers what it spools, and
// writes each block in the same varying sizes as the plain flood.
TSendReport CStreamSender::AcknowledgedFlood(const TCommand& command)
{
    CLoopbackSocket peer;
    uint64_t ullHighest = 0;
    const bool bConnected = peer.Connect(static_cast<uint16_t>(command.uiPort), kConnectTimeoutMS) &&
                            peer.SendAll(kStreamLine.data(), kStreamLine.size()) && ReadAnswer(peer, ullHighest);
    WriteExact(m_iControlFd, bConnected ? &kConnected : &kFailed, 1);
    if (!bConnected || !AwaitGo()) {
        return Failed();
    }
    CWriteSizes sizes;
    std::string strBlock;
    strBlock.reserve(kNumberedBlockBytes + 4096);
    uint64_t ullBytes = 0;
    // Holds the last sequence the receiver already has. Next runs before AppendTo, so after "ACK
    // 41" the first line is numbered 42.
    CSequenceText sequence(ullHighest);
    unsigned uiLine = 0;  // of the block, counted round without a 64-bit modulo
    for (uint64_t ullLine = 0; ullLine < command.ullLines;) {
        strBlock.clear();
        for (; ullLine < command.ullLines && strBlock.size() < kNumberedBlockBytes; ++ullLine, ++uiLine) {
            uiLine = uiLine == m_Block.Lines() ? 0 : uiLine;
            sequence.Next();
            sequence.AppendTo(strBlock);
            const size_t uiStart = m_Block.StartOf(uiLine);
            // The + 1 takes the line feed along, so each numbered line stays complete.
            strBlock.append(m_Block.Data() + uiStart, m_Block.FeedOf(uiLine) + 1 - uiStart);
        }
        for (size_t uiPos = 0; uiPos < strBlock.size();) {
            const size_t uiChunk = std::min(sizes.Next(), strBlock.size() - uiPos);
            if (!peer.SendAll(strBlock.data() + uiPos, uiChunk)) {
                return TSendReport{1, 1, 0, ullBytes};
            }
            uiPos += uiChunk;
        }
        // Counts whole blocks only, without the stream line; a send that fails midway leaves its
        // block out.
        ullBytes += strBlock.size();
        DropConfirmations(peer.Fd());
    }
    // Read to the plug-in's end: closing with confirmations unread would reset the connection and
    // drop what the socket has not sent yet.
    shutdown(peer.Fd(), SHUT_WR);
    char sBuffer[4096];
    while (peer.Recv(sBuffer, sizeof(sBuffer)) > 0) {
    }
    return TSendReport{0, 1, command.ullLines, ullBytes};
}

TSendReport CStreamSender::Paced(const TCommand& command)
{
    CLoopbackSocket peer;
    const bool bConnected = peer.Connect(static_cast<uint16_t>(command.uiPort), kConnectTimeoutMS);
    WriteExact(m_iControlFd, bConnected ? &kConnected : &kFailed, 1);
    // The rate is tested last, so the go byte is consumed first, and before the division below,
    // which a zero would break.
    if (!bConnected || !AwaitGo() || command.uiRate == 0) {
        return Failed();
    }
    const uint64_t ullPeriodNs = 1000000000ULL / command.uiRate;
    const uint64_t ullStartNs = CRunProbe::NowNs();
    uint64_t ullBytes = 0;
    for (uint64_t i = 0; i < command.ullLines; ++i) {
        const uint64_t ullDueNs = ullStartNs + i * ullPeriodNs;
        const timespec due = {static_cast<time_t>(ullDueNs / 1000000000ULL),
                              static_cast<long>(ullDueNs % 1000000000ULL)};
        // The deadline is absolute, so an interrupted sleep can be repeated with the same value.
        // This call returns its error instead of setting errno.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) == EINTR) {
        }
        // The time is taken after the sleep, just before the send, so the stamp shows when the
        // line was really made, not when it was due.
        const std::string strLine = m_Generator.MakeEventLine(i, m_Generator.ChannelFor(i), CRunProbe::NowNs()) + '\n';
        if (!peer.SendAll(strLine.data(), strLine.size())) {
            return TSendReport{1, 1, i, ullBytes};
        }
        ullBytes += strLine.size();
    }
    return TSendReport{0, 1, command.ullLines, ullBytes};
}

TSendReport CStreamSender::Hold(const TCommand& command)
{
    const uint16_t usPort = static_cast<uint16_t>(command.uiPort);
    const std::string strHello = m_Generator.MakeEventLine(0, 0, 0) + '\n';
    TSendReport report = {0, 0, 0, 0};
    CLoopbackSocket peer;
    for (;;) {
        if (!peer.IsOpen() && peer.Connect(usPort, 20)) {
            ++report.uiConnections;
            if (peer.SendAll(strHello.data(), strHello.size())) {
                ++report.ullLines;
                report.ullBytes += strHello.size();
            }
        }
        pollfd aWait[2] = {{m_iControlFd, POLLIN, 0}, {peer.Fd(), POLLIN, 0}};
        // The peer is polled only while open. The 1000 ms timeout then doubles as the keep-alive
        // interval; while closed, the zero timeout just looks for a stop before the next connect
        // attempt.
        const int iReady = poll(aWait, peer.IsOpen() ? 2 : 1, peer.IsOpen() ? 1000 : 0);
        if (iReady > 0 && (aWait[0].revents & POLLIN) != 0) {
            char cStop = 0;
            // Takes the stop byte out of the pair, so that ChildMain's next read starts at a whole
            // command.
            ReadExact(m_iControlFd, &cStop, 1);
            return report;
        }
        char acDrain[256];
        const bool bPeerReady = iReady > 0 && (aWait[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
        if (bPeerReady && peer.Recv(acDrain, sizeof(acDrain)) <= 0) {
            peer.Close();  // the receiver dropped us: connect again
        } else if (iReady == 0 && peer.IsOpen() && !peer.SendAll(kKeepAliveLine.data(), kKeepAliveLine.size())) {
            peer.Close();
        }
    }
}
