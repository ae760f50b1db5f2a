#include "MetadataModel3rdParty/MetadataModelACLenel/PeerSession.h"

#include <cstdio>
#include <new>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/AckSession.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/AckStreamTable.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/IReceiverSink.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/LineSplitter.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/PeerKeepAlive.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/PlainStream.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/RateLimitedLog.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/SocketDescriptor.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/Timestamp.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsConnection.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsStream.h"
#include "MetadataModelHelper/SocketHelper.h"
#include "wire/LenelWire.h"

namespace {

const int kPollTimeoutMS = 1000;
const double kInactivityLimitS = 15.0;

}  // namespace

CPeerSession::CPeerSession(CSocketHelper& peer, const std::string& strAddress, CTlsConnection* pTls,
                           CAckStreamTable* pAckStreams, CReceiverPoll& poll, IReceiverSink& sink, CRateLimitedLog& log)
    : m_Peer(peer), m_strAddress(strAddress), m_pTls(pTls), m_Poll(poll), m_Sink(sink), m_Log(log),
      m_pAckStreams(pAckStreams), m_bPeerUp(false)
{
}

// A peer that cannot be watched yet waits in its socket, data and all, until it can or a stop
// arrives. Without TCP's checks the sender is still served, by the inactivity limit alone.
void CPeerSession::Run()
{
    const int iFd = SocketDescriptor::Of(m_Peer);
    std::string strError = "no socket descriptor";
    if (iFd < 0 || !CPeerKeepAlive::Apply(iFd, strError)) {
        m_Log.Note("sender " + m_strAddress + ": no TCP keep-alive (" + strError + ")");
    }
    CReceiverPoll::CWatchedSocket watched(m_Poll, m_Peer);
    if (!watched.IsWatched()) {
        return;
    }
    if (m_pTls != nullptr) {
        CTlsStream stream(*m_pTls, iFd);
        ServeStream(stream, watched);
        m_pTls->Shutdown();
        return;
    }
    CPlainStream stream(m_Peer, iFd);
    ServeStream(stream, watched);
}

// Reports the peer connection's start and end around serving it, whatever ends it.
void CPeerSession::ServeStream(IPeerStream& stream, CReceiverPoll::CWatchedSocket& watched)
{
    try {
        if (m_pAckStreams != nullptr) {
            CAckSession ack(*m_pAckStreams, AckSender(), m_strAddress, m_Log);
            ReadLines(stream, watched, &ack);
            ReportSkipped(ack);
        } else {
            PeerUp();
            ReadLines(stream, watched, nullptr);
        }
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "[LenelReceiver] out of memory; closing the peer connection\n");
    }
    if (m_bPeerUp) {
        m_Sink.OnPeerDown();
    }
}

void CPeerSession::PeerUp()
{
    m_bPeerUp = true;
    m_Sink.OnPeerUp();
}

// Whose the acknowledged streams are: in "mutual" mode the names of the certificate that passed
// the sender-name check, so a certified sender keeps its streams wherever it connects from and
// reaches no other's; otherwise its address.
std::string CPeerSession::AckSender() const
{
    const std::vector<std::string> vNames =
        m_pTls != nullptr ? m_pTls->SenderCertificateNames() : std::vector<std::string>();
    if (vNames.empty()) {
        return m_strAddress;
    }
    std::string strSender = "certificate";
    for (const std::string& strName : vNames) {
        strSender += " " + strName;
    }
    return strSender;
}

// Serves buffered lines before polling again: complete lines may wait in the buffer, and
// decrypted bytes in the stream, while the socket has nothing more to read. The stop request and
// the inactivity limit are checked between lines and once per poll, also while a line is
// incomplete. The limit is judged only once every complete line that has arrived is delivered:
// when it has passed, what the socket holds is read once more, so a line that came in at the
// last moment is delivered (and restarts the stopwatch) rather than lost with the connection.
// On an acknowledged stream (pAck) the confirmations go out after every line and before every
// poll, a poll waits no longer than the next one is due, and the newest goes out before the
// connection closes, whoever closes it.
void CPeerSession::ReadLines(IPeerStream& stream, CReceiverPoll::CWatchedSocket& watched, CAckSession* pAck)
{
    LineSplitter splitter;
    Timestamp stopwatch;
    bool bLastLookTaken = false;
    const CAckConfirmer::FnWrite fnWrite = [&stream](const char* pData, std::size_t uiLen, std::size_t* puiWritten) {
        return stream.Write(pData, uiLen, puiWritten);
    };
    while (m_Poll.Continue()) {
        const char* sLine = nullptr;
        std::size_t uiLen = 0;
        if (splitter.NextLine(&sLine, &uiLen)) {
            if (!TakeLine(sLine, uiLen, pAck)) {
                break;
            }
            if (pAck != nullptr) {
                pAck->Flush(fnWrite);
            }
            stopwatch.reset();
            bLastLookTaken = false;
            continue;
        }
        NoteDiscardedLines(splitter.TakeDiscardedLines());
        // Every line feed counts as a sign of life, a discarded line's too.
        if (splitter.TakeDiscardedLineEnd()) {
            stopwatch.reset();
        }
        if (pAck != nullptr) {
            pAck->Flush(fnWrite);
        }
        const bool bOverLimit = stopwatch.elapse() > kInactivityLimitS;
        if (bOverLimit && bLastLookTaken) {
            break;
        }
        const int iWaitMS = pAck != nullptr ? pAck->WaitMS(kPollTimeoutMS) : kPollTimeoutMS;
        const int iTimeoutMS = bOverLimit ? 0 : iWaitMS;
        const bool bReadable = stream.HasPending() || watched.AwaitReady(stream.Events(), iTimeoutMS);
        if (!bReadable) {
            m_Log.SayDue();
        } else if (!stream.Receive(splitter)) {
            break;
        }
        bLastLookTaken = bOverLimit;
    }
    if (pAck != nullptr) {
        pAck->FlushLast(fnWrite);
    }
}

// Hands an event line to the sink; false when the connection must end.
bool CPeerSession::TakeLine(const char* sLine, std::size_t uiLen, CAckSession* pAck)
{
    if (pAck == nullptr) {
        if (!LenelWire::IsKeepAlive(sLine, uiLen)) {
            m_Sink.OnPeerLine(sLine, uiLen);
        }
        return true;
    }
    const char* sEvent = nullptr;
    std::size_t uiEventLen = 0;
    const E_ACK_TAKE eTake = pAck->Take(sLine, uiLen, &sEvent, &uiEventLen);
    if (eTake == eAckTakeNamed) {
        PeerUp();
    }
    if (eTake == eAckTakeDeliver) {
        m_Sink.OnPeerLine(sEvent, uiEventLen);
        pAck->Delivered();  // only now may the line be confirmed
    }
    return eTake != eAckTakeEnd;
}

// Replays are the protocol at work, yet worth a line: they show a sender that had to resend.
void CPeerSession::ReportSkipped(const CAckSession& ack)
{
    if (ack.Skipped() > 0) {
        m_Log.Note("acknowledged stream " + ack.Name() + " from " + m_strAddress + ": " +
                   std::to_string(ack.Skipped()) + " line(s) skipped on one connection, replayed or out of order");
    }
}

void CPeerSession::NoteDiscardedLines(unsigned long ulCount)
{
    for (unsigned long ul = 0; ul < ulCount; ++ul) {
        m_Log.Note("sender " + m_strAddress + ": discarded a line longer than " +
                   std::to_string(LineSplitter::kMaxLineLength) + " bytes");
    }
}
