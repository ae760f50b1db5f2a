#include "aclpeer/AckSender.h"

#include "aclpeer/StopSignal.h"
#include "wire/LenelWire.h"

#include <algorithm>
#include <cstdio>

namespace {

const unsigned int RETRY_MS = 250;
const std::size_t WRITE_BYTES = 256 * 1024;
const int IDLE_SLICE_MS = 50;
const std::chrono::seconds ANSWER_TIMEOUT(10);
const std::string KEEP_ALIVE = std::string(LenelWire::kKeepAlive) + "\n";

}  // namespace

CAckSender::CAckSender(const T_PEER_OPTIONS& options, ILineSource& source, CAckSpool& spool)
    : m_options(options), m_source(source), m_spool(spool), m_connection(options.strHost, options.iPort, options.tls),
      m_tLastWrite(Clock::now()), m_tNextLine(Clock::now()), m_ullFirstSeq(spool.NextSequence())
{
    m_connection.KeepReceived();
}

int CAckSender::Run()
{
    bool bEndedAsPlanned = false;
    while (!CStopSignal::IsRequested() && !m_bUnearned) {
        if (!m_connection.IsConnected() && !Connect()) {
            break;
        }
        if (IsFinished()) {
            bEndedAsPlanned = m_connection.Close();
            break;
        }
        Step();
    }
    Report(bEndedAsPlanned);
    if (m_bUnearned) {
        return ePEER_EXIT_FAULT;
    }
    if (m_connection.HandshakeFailed()) {
        return ePEER_EXIT_HANDSHAKE_FAILED;
    }
    return bEndedAsPlanned ? ePEER_EXIT_PLANNED : ePEER_EXIT_UNPLANNED;
}

// Names the stream, takes the host's answer as confirmation and writes what it lacks. A host
// that does not answer (its Delivery is plain, for one) is left and tried again.
bool CAckSender::Connect()
{
    while (!m_bUnearned && m_connection.ConnectRetrying(RETRY_MS)) {
        ++m_ullConnections;
        m_strReceived.clear();
        if (Write(LenelWire::StreamLine(m_spool.StreamName(), m_spool.Incarnation())) && AwaitAnswer() &&
            WriteUnconfirmed()) {
            return true;
        }
        if (m_connection.IsConnected()) {
            m_connection.Close();
        }
    }
    return false;
}

bool CAckSender::AwaitAnswer()
{
    const Clock::time_point tEnd = Clock::now() + ANSWER_TIMEOUT;
    while (!CStopSignal::IsRequested() && Clock::now() < tEnd) {
        if (!m_connection.Watch(IDLE_SLICE_MS)) {
            return false;
        }
        m_strReceived += m_connection.TakeReceived();
        const std::size_t uiFeed = m_strReceived.find('\n');
        if (uiFeed == std::string::npos) {
            continue;
        }
        uint64_t ullSeq = 0;
        if (!LenelWire::ReadAck(m_strReceived.data(), uiFeed, &ullSeq)) {
            std::fprintf(stderr, "aclpeer: %s answered \"%s\", not \"ACK <sequence>\"\n",
                         m_connection.Describe().c_str(), m_strReceived.substr(0, uiFeed).c_str());
            return false;
        }
        m_strReceived.erase(0, uiFeed + 1);
        return TakeConfirmation(ullSeq);
    }
    std::fprintf(stderr, "aclpeer: %s did not answer the stream's name within %lld s (is its Delivery "
                         "\"acknowledged\"?); trying again\n",
                 m_connection.Describe().c_str(), static_cast<long long>(ANSWER_TIMEOUT.count()));
    return false;
}

// In blocks, so a long spool costs few writes.
bool CAckSender::WriteUnconfirmed()
{
    std::string strBlock;
    unsigned long long ullBlockLines = 0;
    uint64_t ullLastSeq = 0;
    for (const CAckSpool::T_RECORD& record : m_spool.Unconfirmed()) {
        strBlock += CAckSpool::Format(record);
        ++ullBlockLines;
        ullLastSeq = record.ullSeq;
        if (strBlock.size() >= WRITE_BYTES) {
            if (!WriteRecords(strBlock, ullLastSeq)) {
                return false;
            }
            m_ullRewritten += ullBlockLines;
            strBlock.clear();
            ullBlockLines = 0;
        }
    }
    if (!strBlock.empty() && !WriteRecords(strBlock, ullLastSeq)) {
        return false;
    }
    m_ullRewritten += ullBlockLines;
    return true;
}

void CAckSender::Step()
{
    TakeConfirmations();
    if (m_bUnearned) {
        return;
    }
    if (!TakeLines()) {
        Idle();
    }
}

// Takes what the source has now, as the pace allows, spools it and writes it in one block;
// false when nothing was taken.
bool CAckSender::TakeLines()
{
    if (!IsInputOpen() || Clock::now() < m_tNextLine) {
        return false;
    }
    if (m_spool.IsFull()) {
        if (!m_bSaidFull) {
            std::fprintf(stderr, "aclpeer: the spool is full (%llu bytes unconfirmed, at most %llu); new lines wait "
                                 "for the host's confirmations\n",
                         m_spool.Bytes(), m_spool.MaxBytes());
            m_bSaidFull = true;
        }
        return false;
    }
    m_bSaidFull = false;
    const auto tInterval = m_options.dRate > 0 ? std::chrono::duration_cast<Clock::duration>(
                                                     std::chrono::duration<double>(1.0 / m_options.dRate))
                                               : Clock::duration::zero();
    std::string strBlock;
    std::string strLine;
    while (IsInputOpen() && !m_spool.IsFull() && strBlock.size() < WRITE_BYTES && m_source.Next(strLine)) {
        m_spool.Append(strLine);
        strBlock += CAckSpool::Format(m_spool.Unconfirmed().back());
        ++m_ullLines;
        if (tInterval > Clock::duration::zero()) {
            // After a long stall (a reconnect) the pace starts afresh instead of catching up.
            m_tNextLine = std::max(m_tNextLine + tInterval, Clock::now() - std::chrono::seconds(1));
            break;
        }
    }
    if (strBlock.empty()) {
        m_bSourceEnded = m_bSourceEnded || m_source.IsEnded();
        return false;
    }
    m_bAskedForConfirmation = false;
    // A failed write leaves the lines in the spool; the next connection writes them again.
    WriteRecords(strBlock, m_spool.NextSequence() - 1);
    return true;
}

// Waits a little for the host; keeps the link alive, and once every line is written asks for the
// last confirmations at once instead of waiting for them.
void CAckSender::Idle()
{
    const bool bAllWritten = !IsInputOpen() && !m_spool.Unconfirmed().empty();
    const auto tKeepAlive =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_options.dKeepAlive));
    if ((bAllWritten && !m_bAskedForConfirmation) ||
        (m_options.dKeepAlive > 0 && Clock::now() - m_tLastWrite >= tKeepAlive)) {
        m_bAskedForConfirmation = true;
        if (Write(KEEP_ALIVE)) {
            ++m_ullKeepAlives;
        }
        return;
    }
    m_connection.Watch(IDLE_SLICE_MS);
}

// A connection found ended while reading confirmations is not written to: the lines wait in the
// spool for the next one.
bool CAckSender::Write(const std::string& strData)
{
    if (!m_connection.IsConnected() || !m_connection.SendAll(strData)) {
        return false;
    }
    m_tLastWrite = Clock::now();
    return true;
}

bool CAckSender::WriteRecords(const std::string& strBlock, uint64_t ullLastSeq)
{
    if (!Write(strBlock)) {
        return false;
    }
    m_ullWrittenThrough = std::max(m_ullWrittenThrough, ullLastSeq);
    return true;
}

void CAckSender::TakeConfirmations()
{
    m_connection.Watch(0);
    m_strReceived += m_connection.TakeReceived();
    std::size_t uiStart = 0;
    for (std::size_t uiFeed = m_strReceived.find('\n'); uiFeed != std::string::npos;
         uiFeed = m_strReceived.find('\n', uiStart)) {
        uint64_t ullSeq = 0;
        if (LenelWire::ReadAck(m_strReceived.data() + uiStart, uiFeed - uiStart, &ullSeq) && !TakeConfirmation(ullSeq)) {
            return;
        }
        uiStart = uiFeed + 1;
    }
    m_strReceived.erase(0, uiStart);
}

bool CAckSender::TakeConfirmation(uint64_t ullSeq)
{
    if (ullSeq <= m_spool.HighestSpooled()) {
        m_spool.Confirm(ullSeq);
        return true;
    }
    std::fprintf(stderr,
                 "aclpeer: stream %s: %s confirmed up to %llu, but this spool never numbered a line beyond %llu (was the "
                 "spool copied, or does another sender use the name?); stopping, nothing removed from the spool\n",
                 m_spool.StreamName().c_str(), m_connection.Describe().c_str(), static_cast<unsigned long long>(ullSeq),
                 static_cast<unsigned long long>(m_spool.HighestSpooled()));
    m_bUnearned = true;
    m_connection.Close();
    return false;
}

bool CAckSender::IsInputOpen() const
{
    return !m_bSourceEnded && (m_options.ullCount == 0 || m_ullLines < m_options.ullCount);
}

bool CAckSender::IsFinished() const
{
    return !m_options.bHold && !IsInputOpen() && m_spool.Unconfirmed().empty();
}

void CAckSender::Report(bool bEndedAsPlanned) const
{
    const unsigned long long ullWritten =
        m_ullWrittenThrough >= m_ullFirstSeq ? m_ullWrittenThrough - m_ullFirstSeq + 1 : 0;
    std::fprintf(stderr,
                 "aclpeer: spooled %llu event line(s), %llu of them written, of stream %s; %llu written again after "
                 "connecting, %llu keep-alive(s), %llu connection(s) to %s; %zu line(s) unconfirmed in the spool; %s\n",
                 m_ullLines, ullWritten, m_spool.StreamName().c_str(), m_ullRewritten, m_ullKeepAlives,
                 m_ullConnections, m_connection.Describe().c_str(), m_spool.Unconfirmed().size(),
                 bEndedAsPlanned ? "every line confirmed, the connection ended as planned"
                                 : "the connection did not end as planned (unconfirmed lines are sent at the "
                                   "next start)");
}
