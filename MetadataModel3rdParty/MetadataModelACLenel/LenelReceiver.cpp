#include "MetadataModel3rdParty/MetadataModelACLenel/LenelReceiver.h"

#include <apr_errno.h>

#include <cstdio>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/AckLineHandler.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/PeerSession.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/PlainLineHandler.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/SenderLobby.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsConnection.h"
#include "MetadataModelHelper/SocketHelper.h"
#include "utility/sysutils/common/assertion.h"
#include "utility/sysutils/common/system.h"

namespace {

const char kSource[] = "MetadataModel3rdParty/MetadataModelACLenel/LenelReceiver";
const int kListenBacklog = 1;
// With TLS the lobby takes every newcomer, but a crowd of connections made again the moment they
// are dropped keeps the backlog full; one deep enough for the whole crowd keeps the system from
// dropping a sender's connect, which would cost it a retransmission's second or more. The system
// caps it (net.core.somaxconn, 4096 by default).
const int kTlsListenBacklog = 4096;
const char* const kUnknownAddress = "(unknown address)";

std::string StatusText(apr_status_t status)
{
    char sBuffer[256];
    return apr_strerror(status, sBuffer, sizeof(sBuffer));
}

std::string PeerAddress(CSocketHelper& peer)
{
    std::string strAddress;
    return peer.GetRemoteAddress(strAddress) == APR_SUCCESS ? strAddress : kUnknownAddress;
}

// Whose the acknowledged streams are: in "mutual" mode the names of the certificate that passed
// the sender-name check, so a certified sender keeps its streams wherever it connects from and
// reaches no other's; otherwise its address.
std::string AckSender(const std::string& strAddress, const CTlsConnection* pTls)
{
    const std::vector<std::string> vNames =
        pTls != nullptr ? pTls->SenderCertificateNames() : std::vector<std::string>();
    if (vNames.empty()) {
        return strAddress;
    }
    std::string strSender = "certificate";
    for (const std::string& strName : vNames) {
        strSender += " " + strName;
    }
    return strSender;
}

// Each accepted sender is said once (a minute, as the log allows), so the host can tell who is
// connected; the host interface itself reports only that one is.
std::string AcceptLine(const std::string& strAddress, const CTlsConnection* pTls)
{
    const std::string strLine = "sender " + strAddress + " connected";
    if (pTls == nullptr) {
        return strLine;
    }
    return pTls->HasSenderCertificate() ? strLine + " over TLS as " + pTls->ShownSenderNames()
                                        : strLine + " over TLS without a certificate";
}

// The line that tells who refused whom, and why.
std::string RefusalLine(const std::string& strAddress, const T_REFUSAL& refusal)
{
    if (refusal.bBySender) {
        return "sender " + strAddress + " " + refusal.strReason;
    }
    return "refused sender " + strAddress + ": " + refusal.strReason;
}

}  // namespace

LenelReceiver::LenelReceiver(IReceiverSink& sink)
    : m_Settings(), m_Sink(sink), m_Poll([this]() { return Cont(false); }, 1 + CSenderLobby::kCapacity),
      m_Log(SysUtils::GetTimeCountMS,
            [](const std::string& strLine) { fprintf(stderr, "[LenelReceiver] %s\n", strLine.c_str()); }),
      m_AckStreams(), m_bContinue(false)
{
}

LenelReceiver::~LenelReceiver()
{
    if (ThreadExists()) {
        Stop();
    }
}

bool LenelReceiver::Start(const T_RECEIVER_SETTINGS& settings)
{
    if (!ThreadExists()) {
        m_Settings = settings;
    }
    return CreateThread();
}

bool LenelReceiver::Stop()
{
    CallWorker(0, nullptr);
    return CloseThread();
}

void LenelReceiver::ThreadProc()
{
    Cont(true);
    if (m_Poll.CreatePollSet()) {
        while (Cont(false)) {
            // Out of memory while setting up is survived: the receiver pauses and starts over.
            try {
                std::unique_ptr<CSocketHelper> pListener = OpenListener();
                if (pListener) {
                    ServeListener(*pListener);
                }
            } catch (const std::bad_alloc&) {
                fprintf(stderr, "[LenelReceiver] out of memory; listening again\n");
                SysUtils::SleepMS(CReceiverPoll::kRetryPauseMS);
            }
        }
    }
    m_Poll.DestroyPollSet();
}

void LenelReceiver::OnRequestPosted()
{
    m_Poll.Wake();
}

// Both are asked for while the thread starts, when the settings are those it runs with.
std::string LenelReceiver::ThreadName() const
{
    return "acl-rx:" + std::to_string(m_Settings.iPort);
}

std::string LenelReceiver::ThreadOwner() const
{
    return "receiver on port " + std::to_string(m_Settings.iPort);
}

// Retries the port until it opens or a stop arrives. Every attempt uses a fresh socket object,
// freed before the pause, so a port held elsewhere for a long time costs no memory; the failure
// is reported once, and so is the port's opening after it.
std::unique_ptr<CSocketHelper> LenelReceiver::OpenListener()
{
    std::unique_ptr<CSocketHelper> pListener;
    apr_status_t status = APR_SUCCESS;
    bool bReported = false;
    const bool bOpen = m_Poll.RetryUntilDone(
        [this, &pListener, &status]() {
            pListener.reset(new CSocketHelper());
            const int iBacklog = m_Settings.pTls ? kTlsListenBacklog : kListenBacklog;
            status = pListener->Listen(static_cast<WORD>(m_Settings.iPort), iBacklog);
            if (status != APR_SUCCESS) {
                pListener.reset();
            }
            return pListener != nullptr;
        },
        [this, &status, &bReported]() {
            fprintf(stderr, "[LenelReceiver] cannot listen on port %d (%s); retrying\n", m_Settings.iPort,
                    StatusText(status).c_str());
            bReported = true;
        });
    if (bOpen && bReported) {
        fprintf(stderr, "[LenelReceiver] listening on port %d\n", m_Settings.iPort);
    }
    return pListener;
}

// One sender at a time: the next is accepted only once the session before it has ended.
void LenelReceiver::ServeListener(CSocketHelper& listener)
{
    if (m_Settings.pTls) {
        ServeTlsListener(listener);
        return;
    }
    while (Cont(false)) {
        std::string strAddress;
        std::unique_ptr<CSocketHelper> pPeer = AcceptPeer(listener, strAddress);
        if (!pPeer) {
            continue;
        }
        ConnectionProcedure(*pPeer, strAddress, nullptr);
    }
}

// A connection never holds the one sender's place before its handshake has passed: the lobby
// hands over one sender at a time, and the others' handshakes wait while it is served.
void LenelReceiver::ServeTlsListener(CSocketHelper& listener)
{
    CSenderLobby lobby(
        m_Poll, listener, *m_Settings.pTls,
        [this, &listener](std::string& strAddress) { return AcceptAllowed(listener, strAddress); },
        [this](const std::string& strAddress, const T_REFUSAL& refusal) {
            m_Log.Note(RefusalLine(strAddress, refusal));
        },
        [this]() { m_Log.SayDue(); });
    T_ADMITTED_SENDER admitted;
    while (lobby.Admit(admitted)) {
        ConnectionProcedure(*admitted.pSocket, admitted.strAddress, admitted.pTls.get());
        admitted = T_ADMITTED_SENDER();
    }
}

// Serves one accepted sender until its connection ends. pTls: the sender's TLS session, its
// handshake done, or null on a plain listener. The line handler is chosen once for the session.
void LenelReceiver::ConnectionProcedure(CSocketHelper& peer, const std::string& strAddress, CTlsConnection* pTls)
{
    SYSUTILS_ASSERT(IsOwnThread(), kSource);
    m_Log.Note(AcceptLine(strAddress, pTls));
    CPeerSession session(peer, strAddress, pTls, m_Poll, m_Log);
    if (!m_Settings.bAcknowledged) {
        CPlainLineHandler handler(m_Sink);
        session.Run(handler);
        return;
    }
    // Out of memory for the stream's records closes this connection only, as it does later on.
    std::optional<CAckLineHandler> handler;
    try {
        handler.emplace(m_AckStreams, AckSender(strAddress, pTls), strAddress, m_Sink, m_Log);
    } catch (const std::bad_alloc&) {
        fprintf(stderr, "[LenelReceiver] out of memory; closing the peer connection\n");
        return;
    }
    session.Run(*handler);
}

// The listener is watched only while no peer is served: a second sender waiting in the backlog
// would otherwise keep every poll of the peer awake. Null when a stop arrived first.
std::unique_ptr<CSocketHelper> LenelReceiver::AcceptPeer(CSocketHelper& listener, std::string& strAddress)
{
    CReceiverPoll::CWatchedSocket watched(m_Poll, listener);
    if (!watched.IsWatched()) {
        return nullptr;
    }
    while (Cont(false)) {
        if (!watched.AwaitReady(APR_POLLIN, CReceiverPoll::kPollTimeoutMS)) {
            m_Log.SayDue();
            continue;
        }
        std::unique_ptr<CSocketHelper> pPeer = AcceptAllowed(listener, strAddress);
        if (pPeer) {
            return pPeer;
        }
    }
    return nullptr;
}

// One connection from the listener, or null when none could be accepted or its sender is not
// allowed (it is then closed at once).
std::unique_ptr<CSocketHelper> LenelReceiver::AcceptAllowed(CSocketHelper& listener, std::string& strAddress)
{
    std::unique_ptr<CSocketHelper> pPeer(new CSocketHelper());
    const apr_status_t status = listener.Accept(*pPeer);
    if (APR_STATUS_IS_EAGAIN(status)) {
        return nullptr;
    }
    if (status != APR_SUCCESS) {
        // Out of descriptors, for example: the listener stays readable, so pause. The sender
        // waits connected in the backlog meanwhile, so the failure is said.
        m_Log.Note("cannot accept a sender on port " + std::to_string(m_Settings.iPort) + " (" + StatusText(status) +
                   ")");
        SysUtils::SleepMS(CReceiverPoll::kRetryPauseMS);
        return nullptr;
    }
    strAddress = PeerAddress(*pPeer);
    return IsSenderAllowed(strAddress) ? std::move(pPeer) : nullptr;
}

// A refused peer is closed by its owner at once: no event, nothing read. A peer whose address
// cannot be read is refused as well, unless every sender is allowed.
bool LenelReceiver::IsSenderAllowed(const std::string& strAddress)
{
    if (m_Settings.allowList.AllowsAny()) {
        return true;
    }
    uint32_t uiAddress = 0;
    if (CSenderAllowList::ParseAddress(strAddress, uiAddress) && m_Settings.allowList.Allows(uiAddress)) {
        return true;
    }
    m_Log.Note(RefusalLine(strAddress, "not in Allowed Senders"));
    return false;
}

// Cont(true) starts the run; Cont(false) checks it. Once a stop request has been answered, the
// answer stays: the thread is on its way out.
bool LenelReceiver::Cont(bool bStart)
{
    SYSUTILS_ASSERT(IsOwnThread(), kSource);
    if (bStart) {
        m_bContinue = true;
        return true;
    }
    if (!m_bContinue) {
        return false;
    }
    uint32_t uRequest = 0;
    if (CheckRequest(&uRequest)) {
        Reply(0);
        m_bContinue = false;
    }
    return m_bContinue;
}
