#include "aclpeer/Sender.h"

#include "aclpeer/StopSignal.h"
#include "wire/LenelWire.h"

#include <cstdio>

namespace {

const unsigned int RETRY_MS = 250;
const std::size_t FLOOD_WRITE_BYTES = 256 * 1024;
const std::chrono::milliseconds IDLE_SLICE(50);
const std::string KEEP_ALIVE = std::string(LenelWire::kKeepAlive) + "\n";

}  // namespace

CSender::CSender(const T_PEER_OPTIONS& options, ILineSource& source)
    : m_options(options), m_source(source), m_connection(options.strHost, options.iPort, options.tls), m_tLastSend(Clock::now())
{
}

int CSender::Run()
{
    bool bEndedAsPlanned = false;
    if (m_connection.ConnectRetrying(RETRY_MS)) {
        m_tLastSend = Clock::now();
        if (m_options.bFlood) {
            SendFlood();
        } else {
            SendPaced();
        }
        if (m_options.bHold) {
            Hold();
        }
        bEndedAsPlanned = m_connection.Close();
    }
    Report(bEndedAsPlanned);
    if (m_connection.HandshakeFailed()) {
        return ePEER_EXIT_HANDSHAKE_FAILED;
    }
    return bEndedAsPlanned ? ePEER_EXIT_PLANNED : ePEER_EXIT_UNPLANNED;
}

bool CSender::CountReached() const
{
    return m_options.ullCount > 0 && m_ullLines >= m_options.ullCount;
}

void CSender::SendPaced()
{
    auto tInterval = m_options.dRate > 0 ? std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(1.0 / m_options.dRate))
                                         : Clock::duration::zero();
    Clock::time_point tNext = Clock::now();
    std::string strLine;
    while (!CStopSignal::IsRequested() && !CountReached() && m_source.Next(strLine)) {
        if (!IdleUntil(tNext) || !Send(strLine + "\n")) {
            return;
        }
        ++m_ullLines;
        m_ullBytes += strLine.size() + 1;
        // After a long stall (a reconnect) the pace starts afresh instead of catching up in a burst.
        tNext = std::max(tNext + tInterval, Clock::now() - std::chrono::seconds(1));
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
        while (strBuffer.size() < FLOOD_WRITE_BYTES &&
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

bool CSender::IdleUntil(Clock::time_point tUntil)
{
    auto tKeepAlive = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_options.dKeepAlive));
    for (;;) {
        if (CStopSignal::IsRequested()) {
            return false;
        }
        Clock::time_point tNow = Clock::now();
        if (m_options.dKeepAlive > 0 && tNow - m_tLastSend >= tKeepAlive) {
            if (!Send(KEEP_ALIVE)) {
                return false;
            }
            ++m_ullKeepAlives;
            continue;
        }
        if (tNow >= tUntil) {
            return true;
        }
        // Waiting on the socket finds the host's close at once, not at the next write.
        auto tSlice = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::min<Clock::duration>(tUntil - tNow, IDLE_SLICE));
        if (!m_connection.Watch(static_cast<int>(tSlice.count())) && !Reconnect()) {
            return false;
        }
    }
}

bool CSender::Send(const std::string& strData)
{
    while (!CStopSignal::IsRequested()) {
        if (!m_connection.IsConnected() && !Reconnect()) {
            return false;
        }
        if (m_connection.SendAll(strData)) {
            m_tLastSend = Clock::now();
            return true;
        }
    }
    return false;
}

bool CSender::Reconnect()
{
    if (!m_connection.ConnectRetrying(RETRY_MS)) {
        return false;
    }
    ++m_ullReconnects;
    m_tLastSend = Clock::now();
    return true;
}

void CSender::Report(bool bEndedAsPlanned) const
{
    std::fprintf(stderr,
                 "aclpeer: written %llu event line(s) (%llu bytes), %llu keep-alive(s), %llu reconnect(s) to %s; %s\n",
                 m_ullLines, m_ullBytes, m_ullKeepAlives, m_ullReconnects, m_connection.Describe().c_str(),
                 bEndedAsPlanned ? "the connection ended as planned"
                                 : "the connection did not end as planned (the last lines written may be lost)");
}
