/*
 * Takes event lines from a source and writes them to the host, paced one by one or packed into
 * large blocks, then closes the connection and reports the totals. Event lines and keep-alives
 * alike go out through Send, which reconnects and repeats the data until it is written whole.
 * Paced sending and holding spend their waits in IdleUntil, which keeps the connection alive and
 * watched. A stop request or a connection that cannot be made again comes back as false and
 * unwinds the loops.
 */
#include "aclpeer/Sender.h"

#include "aclpeer/StopSignal.h"

#include <algorithm>
#include <cstdio>

CSender::CSender(const T_PEER_OPTIONS& options, ILineSource& source)
    : m_options(options), m_source(source), m_connection(options.strHost, options.iPort, options.tls),
      m_pacing(options.dRate, options.dKeepAlive)
{
}

int CSender::Run()
{
    bool bEndedAsPlanned = false;
    if (m_connection.ConnectRetrying()) {
        m_pacing.Wrote();
        if (m_options.bFlood) {
            SendFlood();
        } else {
            SendPaced();
        }
        if (m_options.bHold) {
            Hold();
        }
        // Also reached after a sending loop gave up; with no connection left Close returns false,
        // and the run counts as unplanned.
        bEndedAsPlanned = m_connection.Close();
    }
    Report(bEndedAsPlanned);
    return PeerExit(m_connection.HandshakeFailed(), bEndedAsPlanned);
}

bool CSender::CountReached() const
{
    return m_options.ullCount > 0 && m_ullLines >= m_options.ullCount;
}

void CSender::SendPaced()
{
    std::string strLine;
    // The count is tested before Next, so no line beyond it is taken from the source.
    while (!CStopSignal::IsRequested() && !CountReached() && m_source.Next(strLine)) {
        if (!IdleUntil(m_pacing.NextLine()) || !Send(strLine + "\n")) {
            return;
        }
        ++m_ullLines;
        m_ullBytes += strLine.size() + 1;
        m_pacing.LineTaken();
    }
}

void CSender::SendFlood()
{
    std::string strBuffer;
    std::string strLine;
    unsigned long long ullBuffered = 0;
    bool bMore = true;
    while (bMore && !CStopSignal::IsRequested()) {
        strBuffer.clear();
        ullBuffered = 0;
        // The size is tested before a line is added, so a block may pass kBlockBytes by part of
        // its last line. Buffered lines count towards the limit here, but reach m_ullLines only
        // once Send has succeeded.
        while (strBuffer.size() < CPeerConnection::kBlockBytes &&
               (m_options.ullCount == 0 || m_ullLines + ullBuffered < m_options.ullCount)) {
            if (!m_source.Next(strLine)) {
                bMore = false;
                break;
            }
            strBuffer += strLine;
            strBuffer += '\n';
            ++ullBuffered;
        }
        if (m_options.ullCount > 0 && m_ullLines + ullBuffered >= m_options.ullCount) {
            bMore = false;
        }
        if (strBuffer.empty() || !Send(strBuffer)) {
            return;
        }
        m_ullLines += ullBuffered;
        m_ullBytes += strBuffer.size();
    }
}

void CSender::Hold()
{
    while (IdleUntil(Clock::now() + std::chrono::seconds(1))) {
    }
}

// The stop and the keep-alive are checked before the deadline, so both are honoured even when
// tUntil has already passed.
bool CSender::IdleUntil(Clock::time_point tUntil)
{
    for (;;) {
        if (CStopSignal::IsRequested()) {
            return false;
        }
        if (m_pacing.IsKeepAliveDue()) {
            if (!Send(CPacing::kKeepAlive)) {
                return false;
            }
            ++m_ullKeepAlives;
            continue;
        }
        const Clock::time_point tNow = Clock::now();
        if (tNow >= tUntil) {
            return true;
        }
        // Waiting on the socket finds the host's close at once, not at the next write.
        const auto tSlice = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::min<Clock::duration>(tUntil - tNow, std::chrono::milliseconds(CPacing::kIdleSliceMS)));
        // The slice is cut to whole milliseconds: with 0.4 ms left it is 0, and the loop comes
        // round without sleeping until tUntil.
        if (!m_connection.Watch(static_cast<int>(tSlice.count())) && !Reconnect()) {
            return false;
        }
    }
}

// SendAll fails in two ways: a broken connection is closed, so the next pass reconnects and sends
// strData again from its first byte; a stop leaves it open and ends the loop.
bool CSender::Send(const std::string& strData)
{
    while (!CStopSignal::IsRequested()) {
        if (!m_connection.IsConnected() && !Reconnect()) {
            return false;
        }
        if (m_connection.SendAll(strData)) {
            m_pacing.Wrote();
            return true;
        }
    }
    return false;
}

bool CSender::Reconnect()
{
    if (!m_connection.ConnectRetrying()) {
        return false;
    }
    ++m_ullReconnects;
    m_pacing.Wrote();
    return true;
}

void CSender::Report(bool bEndedAsPlanned) const
{
    // Nothing to lose: the lines were never written.
    if (m_connection.HandshakeFailed() && m_ullLines == 0) {
        std::fprintf(stderr, "aclpeer: refused at the TLS handshake with %s (said above): no event line was written\n",
                     m_connection.Describe().c_str());
        return;
    }
    std::fprintf(stderr,
                 "aclpeer: written %llu event line(s) (%llu bytes), %llu keep-alive(s), %llu reconnect(s) to %s; %s\n",
                 m_ullLines, m_ullBytes, m_ullKeepAlives, m_ullReconnects, m_connection.Describe().c_str(),
                 bEndedAsPlanned ? "the connection ended as planned"
                                 : "the connection did not end as planned (the last lines written may be lost)");
}
