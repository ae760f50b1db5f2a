#include "aclpeer/AckSender.h"

#include "aclpeer/StopSignal.h"
#include "wire/LenelWire.h"

#include <algorithm>
#include <cstdio>

namespace {

const std::chrono::seconds kAnswerTimeout(10);
// The longest sleep on a source's descriptor: a followed file is looked at once a second besides.
const int kLongestIdleMS = 1000;
// How long a stopped sender waits for the confirmation of what it has written.
const std::chrono::seconds kStopGrace(5);

}  // namespace

CAckSender::CAckSender(const T_PEER_OPTIONS& options, ILineSource& source, CAckSpool& spool)
    : m_options(options), m_source(source), m_pResumable(dynamic_cast<IResumableSource*>(&source)), m_spool(spool),
      m_connection(options.strHost, options.iPort, options.tls), m_pacing(options.dRate, options.dKeepAlive),
      m_progress(options.dStats), m_ullFirstSeq(spool.NextSequence())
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
        if (m_progress.IsDue()) {
            m_progress.Print(Progress());
        }
    }
    if (!bEndedAsPlanned && CStopSignal::IsRequested() && !m_bUnearned) {
        bEndedAsPlanned = FinishOnStop();
    }
    Report(bEndedAsPlanned);
    if (m_bUnearned || m_bTooLong) {
        return ePEER_EXIT_FAULT;
    }
    return PeerExit(m_connection.HandshakeFailed(), bEndedAsPlanned);
}

// Stopped (a follower's only end): takes no more lines, and ends as planned once what was written
// is confirmed, which takes a round trip.
bool CAckSender::FinishOnStop()
{
    const Clock::time_point tEnd = Clock::now() + kStopGrace;
    bool bAsked = false;
    while (m_connection.IsConnected() && !m_spool.Unconfirmed().empty() && Clock::now() < tEnd) {
        bAsked = bAsked || Write(CPacing::kKeepAlive);
        m_connection.Watch(CPacing::kIdleSliceMS);
        TakeConfirmations();
    }
    return m_connection.IsConnected() && m_spool.Unconfirmed().empty() && m_connection.Close();
}

// Names the stream, takes the host's answer as confirmation and writes what it lacks. A host
// that does not answer (its Delivery is plain, for one) is left and tried again.
bool CAckSender::Connect()
{
    while (!m_bUnearned && m_connection.ConnectRetrying()) {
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
    const Clock::time_point tEnd = Clock::now() + kAnswerTimeout;
    while (!CStopSignal::IsRequested() && Clock::now() < tEnd) {
        if (!m_connection.Watch(CPacing::kIdleSliceMS)) {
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
                 m_connection.Describe().c_str(), static_cast<long long>(kAnswerTimeout.count()));
    return false;
}

// In blocks, so a long spool costs few writes.
bool CAckSender::WriteUnconfirmed()
{
    std::string strBlock;
    uint64_t ullFirstSeq = 0;
    for (const CAckSpool::T_RECORD& record : m_spool.Unconfirmed()) {
        ullFirstSeq = strBlock.empty() ? record.ullSeq : ullFirstSeq;
        strBlock += CAckSpool::Format(record);
        if (strBlock.size() >= CPeerConnection::kBlockBytes) {
            if (!WriteRecords(strBlock, ullFirstSeq, record.ullSeq)) {
                return false;
            }
            strBlock.clear();
        }
    }
    return strBlock.empty() || WriteRecords(strBlock, ullFirstSeq, m_spool.Unconfirmed().back().ullSeq);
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
    if (!IsInputOpen() || !m_pacing.IsLineDue()) {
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
    const uint64_t ullFirstSeq = m_spool.NextSequence();
    std::string strBlock;
    std::string strLine;
    while (IsInputOpen() && !m_spool.IsFull() && strBlock.size() < CPeerConnection::kBlockBytes &&
           m_source.Next(strLine)) {
        if (!IsSendable(strLine)) {
            break;
        }
        m_spool.Append(strLine);
        strBlock += CAckSpool::Format(m_spool.Unconfirmed().back());
        ++m_ullLines;
        if (m_pacing.IsPaced()) {
            m_pacing.LineTaken();
            break;
        }
    }
    if (strBlock.empty()) {
        m_bSourceEnded = m_bSourceEnded || m_source.IsEnded();
        return false;
    }
    if (m_pResumable != nullptr) {
        m_pResumable->Spooled(m_spool.NextSequence() - 1);
    }
    m_bAskedForConfirmation = false;
    // A failed write leaves the lines in the spool; the next connection writes them again.
    WriteRecords(strBlock, ullFirstSeq, m_spool.NextSequence() - 1);
    return true;
}

// The host would discard it, and confirm it with the next line's number.
bool CAckSender::IsSendable(const std::string& strLine)
{
    if (strLine.size() <= LenelWire::kMaxLineLength) {
        return true;
    }
    std::fprintf(stderr,
                 "aclpeer: line %llu of this run's input is %zu bytes, more than the %zu a host takes in an event; it "
                 "cannot be sent: the lines before it are, then aclpeer stops\n",
                 m_ullLines + 1, strLine.size(), LenelWire::kMaxLineLength);
    m_bTooLong = true;
    return false;
}

// Waits a little for the host; keeps the link alive, and once every line is written asks for the
// last confirmations at once instead of waiting for them.
void CAckSender::Idle()
{
    const bool bAllWritten = !IsInputOpen() && !m_spool.Unconfirmed().empty();
    if ((bAllWritten && !m_bAskedForConfirmation) || m_pacing.IsKeepAliveDue()) {
        m_bAskedForConfirmation = true;
        if (Write(CPacing::kKeepAlive)) {
            ++m_ullKeepAlives;
        }
        return;
    }
    // A source that can say when it has a line again (a followed file) lets the sender sleep.
    const int iSourceFd = m_source.WaitDescriptor();
    m_connection.Watch(iSourceFd >= 0 ? m_pacing.IdleMS(kLongestIdleMS) : CPacing::kIdleSliceMS, iSourceFd);
}

// A connection found ended while reading confirmations is not written to: the lines wait in the
// spool for the next one.
bool CAckSender::Write(const std::string& strData)
{
    if (!m_connection.IsConnected() || !m_connection.SendAll(strData)) {
        return false;
    }
    m_pacing.Wrote();
    return true;
}

bool CAckSender::WriteRecords(const std::string& strBlock, uint64_t ullFirstSeq, uint64_t ullLastSeq)
{
    if (!Write(strBlock)) {
        return false;
    }
    CountWritten(ullFirstSeq, ullLastSeq);
    m_ullWrittenThrough = std::max(m_ullWrittenThrough, ullLastSeq);
    return true;
}

// The spool's records between the two sequences, by what they were before this write.
void CAckSender::CountWritten(uint64_t ullFirstSeq, uint64_t ullLastSeq)
{
    const std::deque<CAckSpool::T_RECORD>& dqRecords = m_spool.Unconfirmed();
    auto it = std::lower_bound(
        dqRecords.begin(), dqRecords.end(), ullFirstSeq,
        [](const CAckSpool::T_RECORD& record, uint64_t ullSeq) { return record.ullSeq < ullSeq; });
    for (; it != dqRecords.end() && it->ullSeq <= ullLastSeq; ++it) {
        const CAckSpool::T_RECORD& record = *it;
        if (record.ullSeq <= m_ullWrittenThrough) {
            ++m_ullRewritten;
        } else if (record.ullSeq < m_ullFirstSeq) {
            ++m_ullEarlier;
        } else {
            ++m_ullWritten;
        }
    }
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
        const std::size_t uiBefore = m_spool.Unconfirmed().size();
        m_spool.Confirm(ullSeq);
        m_ullConfirmed += uiBefore - m_spool.Unconfirmed().size();
        return true;
    }
    std::fprintf(stderr,
                 "aclpeer: stream %s: %s confirmed up to %llu, but this spool never numbered a line beyond %llu",
                 m_spool.StreamName().c_str(), m_connection.Describe().c_str(), static_cast<unsigned long long>(ullSeq),
                 static_cast<unsigned long long>(m_spool.HighestSpooled()));
    const bool bSenderBound = m_connection.IsSenderBound();
    m_connection.Close();
    // Without a sender certificate anyone who saw the stream's name on the wire can move it: that
    // costs the stream, not the sender.
    if (!bSenderBound) {
        m_spool.StartAfresh();
        std::fprintf(stderr,
                     " (another client may have used the stream's name); starting the stream afresh under a "
                     "new incarnation, nothing removed from the spool\n");
        return false;
    }
    std::fprintf(stderr,
                 " (was the spool copied, or does another sender use the name?); stopping, nothing removed "
                 "from the spool\n");
    m_bUnearned = true;
    return false;
}

bool CAckSender::IsInputOpen() const
{
    return !m_bSourceEnded && !m_bTooLong && (m_options.ullCount == 0 || m_ullLines < m_options.ullCount);
}

bool CAckSender::IsFinished() const
{
    return !m_options.bHold && !IsInputOpen() && m_spool.Unconfirmed().empty();
}

T_PROGRESS CAckSender::Progress() const
{
    T_PROGRESS progress;
    progress.ullRead = m_ullLines;
    progress.ullSpooled = m_ullLines;
    progress.ullConfirmed = m_ullConfirmed;
    progress.uiDepth = m_spool.Unconfirmed().size();
    progress.ullDepthBytes = m_spool.Bytes();
    progress.bHasBehind = m_source.BytesBehind(progress.ullBehind);
    return progress;
}

void CAckSender::Report(bool bEndedAsPlanned) const
{
    std::fprintf(stderr,
                 "aclpeer: spooled %llu event line(s), %llu of them written, of stream %s; %llu line(s) of an earlier "
                 "run written from the spool, %llu line(s) written again after connecting, %llu keep-alive(s), %llu "
                 "connection(s) to %s; %zu line(s) unconfirmed in the spool; %s\n",
                 m_ullLines, m_ullWritten, m_spool.StreamName().c_str(), m_ullEarlier, m_ullRewritten, m_ullKeepAlives,
                 m_ullConnections, m_connection.Describe().c_str(), m_spool.Unconfirmed().size(),
                 bEndedAsPlanned ? "every line confirmed, the connection ended as planned"
                                 : "the connection did not end as planned (unconfirmed lines are sent at the "
                                   "next start)");
}
