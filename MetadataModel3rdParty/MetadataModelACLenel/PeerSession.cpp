#include "MetadataModel3rdParty/MetadataModelACLenel/PeerSession.h"

#include <cstdio>
#include <new>

#include "MetadataModel3rdParty/MetadataModelACLenel/ILineHandler.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/LineSplitter.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/PeerKeepAlive.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/PlainStream.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/RateLimitedLog.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/SocketDescriptor.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/Timestamp.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsConnection.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsStream.h"
#include "MetadataModelHelper/SocketHelper.h"

namespace {

const double kInactivityLimitS = 15.0;

}  // namespace

CPeerSession::CPeerSession(CSocketHelper& peer, const std::string& strAddress, CTlsConnection* pTls,
                           CReceiverPoll& poll, CRateLimitedLog& log)
    : m_Peer(peer), m_strAddress(strAddress), m_pTls(pTls), m_Poll(poll), m_Log(log)
{
}

// A peer that cannot be watched yet waits in its socket, data and all, until it can or a stop
// arrives. Without TCP's checks the sender is still served, by the inactivity limit alone.
void CPeerSession::Run(ILineHandler& handler)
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
        ServeStream(stream, watched, handler);
        m_pTls->Shutdown();
        return;
    }
    CPlainStream stream(m_Peer, iFd);
    ServeStream(stream, watched, handler);
}

// The handler hears of the connection's end whatever ends it.
void CPeerSession::ServeStream(IPeerStream& stream, CReceiverPoll::CWatchedSocket& watched, ILineHandler& handler)
{
    try {
        handler.Begin(stream);
        ReadLines(stream, watched, handler);
        handler.End();
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "[LenelReceiver] out of memory; closing the peer connection\n");
    }
    handler.Close();
}

// Serves buffered lines before polling again: complete lines may wait in the buffer, and
// decrypted bytes in the stream, while the socket has nothing more to read. The stop request and
// the inactivity limit are checked between lines and once per poll, also while a line is
// incomplete. The limit is judged only once every complete line that has arrived is delivered:
// when it has passed, what the socket holds is read once more, so a line that came in at the
// last moment is delivered (and restarts the stopwatch) rather than lost with the connection.
void CPeerSession::ReadLines(IPeerStream& stream, CReceiverPoll::CWatchedSocket& watched, ILineHandler& handler)
{
    CLineSplitter splitter(handler.MaxLineLength());
    Timestamp stopwatch;
    bool bLastLookTaken = false;
    bool bLinesTaken = false;  // since the stopwatch was last reset
    while (m_Poll.Continue()) {
        const char* sLine = nullptr;
        std::size_t uiLen = 0;
        const bool bLine = splitter.NextLine(&sLine, &uiLen);
        // Lines discarded before this one are told first: an acknowledged stream confirms no line after them.
        if (!handler.Discarded(NoteDiscardedLines(splitter.MaxLineLength(), splitter.TakeDiscardedLines()))) {
            break;
        }
        if (bLine) {
            if (!handler.Take(sLine, uiLen)) {
                break;
            }
            bLinesTaken = true;
            bLastLookTaken = false;
            continue;
        }
        // Every line feed counts as a sign of life, a discarded line's too. The stopwatch is
        // reset once the lines at hand are taken, not at each: the limit is judged only here.
        if (splitter.TakeDiscardedLineEnd() || bLinesTaken) {
            stopwatch.reset();
            bLinesTaken = false;
        }
        const int iWaitMS = handler.Idle(CReceiverPoll::kPollTimeoutMS);
        const bool bOverLimit = stopwatch.elapse() > kInactivityLimitS;
        if (bOverLimit && bLastLookTaken) {
            break;
        }
        const int iTimeoutMS = bOverLimit ? 0 : iWaitMS;
        const bool bReadable = stream.HasPending() || watched.AwaitReady(stream.Events(), iTimeoutMS);
        if (!bReadable) {
            m_Log.SayDue();
        } else if (!stream.Receive(splitter)) {
            break;
        }
        bLastLookTaken = bOverLimit;
    }
}

unsigned long CPeerSession::NoteDiscardedLines(std::size_t uiMaxLength, unsigned long ulCount)
{
    for (unsigned long ul = 0; ul < ulCount; ++ul) {
        m_Log.Note("sender " + m_strAddress + ": discarded a line longer than " + std::to_string(uiMaxLength) +
                   " bytes");
    }
    return ulCount;
}
