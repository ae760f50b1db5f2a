// Internal: aclpeer's sender loop: pacing, keep-alives, reconnection and the final report.
#ifndef TOOLS_ACLPEER_SENDER_H
#define TOOLS_ACLPEER_SENDER_H

#include "aclpeer/ILineSource.h"
#include "aclpeer/Pacing.h"
#include "aclpeer/PeerConnection.h"
#include "aclpeer/PeerOptions.h"

#include <string>

// A line whose write fails is written again, whole, on the next connection: the receiver drops
// the partial line of a broken connection. What TCP had taken before the failure is counted as
// written and may still have been lost with the connection; aclpeer cannot know.
class CSender {
public:
    CSender(const T_PEER_OPTIONS& options, ILineSource& source);
    // Returns an E_PEER_EXIT code; the report goes to standard error.
    int Run();

private:
    using Clock = CPacing::Clock;

    void SendPaced();
    void SendFlood();
    void Hold();
    // Waits until tUntil, sending keep-alives when the silence grows too long; false on a stop.
    bool IdleUntil(Clock::time_point tUntil);
    bool Send(const std::string& strData);
    bool Reconnect();
    bool CountReached() const;
    void Report(bool bEndedAsPlanned) const;

    T_PEER_OPTIONS m_options;
    ILineSource& m_source;
    CPeerConnection m_connection;
    CPacing m_pacing;
    unsigned long long m_ullLines = 0;
    unsigned long long m_ullBytes = 0;
    unsigned long long m_ullKeepAlives = 0;
    unsigned long long m_ullReconnects = 0;
};

#endif
