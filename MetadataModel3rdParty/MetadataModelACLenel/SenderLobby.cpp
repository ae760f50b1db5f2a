#include "MetadataModel3rdParty/MetadataModelACLenel/SenderLobby.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/SocketDescriptor.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsConnection.h"
#include "MetadataModelHelper/SocketHelper.h"
#include "utility/sysutils/common/system.h"

namespace {

const int kPollTimeoutMS = 1000;
const int64_t kHandshakeLimitMS = 10000;
// The listener's client data in the poll; a pending connection's is its own record.
void* const kListenerData = nullptr;

}  // namespace

const std::size_t CSenderLobby::kCapacity;
const std::size_t CSenderLobby::kPerAddress;
const int64_t CSenderLobby::kLeastChanceMS;

// Members in this order so that the socket is unwatched before the session is freed and both
// before the socket closes.
struct CSenderLobby::T_PENDING {
    std::unique_ptr<CSocketHelper> pSocket;
    std::string strAddress;
    std::unique_ptr<CTlsConnection> pTls;
    int64_t llAcceptedMS;
    int64_t llDeadlineMS;
    apr_int16_t iEvents;  // what the handshake waits for
    std::unique_ptr<CReceiverPoll::CWatchedSocket> pWatched;
};

CSenderLobby::CSenderLobby(CReceiverPoll& poll, CSocketHelper& listener, const CTlsContext& tls, FnAccept fnAccept,
                           FnRefuse fnRefuse, FnIdle fnIdle)
    : m_Poll(poll),
      m_Listener(listener),
      m_Tls(tls),
      m_fnAccept(std::move(fnAccept)),
      m_fnRefuse(std::move(fnRefuse)),
      m_fnIdle(std::move(fnIdle)),
      m_pWatchedListener(),
      m_lPending()
{
}

CSenderLobby::~CSenderLobby() = default;

// Ready handshakes are stepped before the listener is served: a newcomer may take the place of a
// connection that this round's list still names.
bool CSenderLobby::Admit(T_ADMITTED_SENDER& admitted)
{
    m_pWatchedListener.reset(new CReceiverPoll::CWatchedSocket(m_Poll, m_Listener, kListenerData));
    bool bWatched = m_pWatchedListener->IsWatched();
    const int64_t llResumedMS = SysUtils::GetTimeCountMS();
    for (std::unique_ptr<T_PENDING>& pPending : m_lPending) {
        pPending->llDeadlineMS = llResumedMS + kHandshakeLimitMS;
        bWatched = bWatched && Watch(*pPending);
    }
    std::vector<void*> vReady;
    while (bWatched && m_Poll.Continue()) {
        const int64_t llNowMS = SysUtils::GetTimeCountMS();
        DropOverdue(llNowMS);
        m_pWatchedListener->Watch(HasRoom(llNowMS) ? APR_POLLIN : 0);
        if (!m_Poll.PollReady(PollTimeout(llNowMS), vReady)) {
            m_fnIdle();
            continue;
        }
        bool bListenerReady = false;
        for (void* pData : vReady) {
            if (pData == kListenerData) {
                bListenerReady = true;
                continue;
            }
            auto itPending = std::find_if(m_lPending.begin(), m_lPending.end(),
                                          [pData](const std::unique_ptr<T_PENDING>& p) { return p.get() == pData; });
            if (itPending != m_lPending.end() && Step(itPending, admitted)) {
                UnwatchAll();
                return true;
            }
        }
        if (bListenerReady && HasRoom(SysUtils::GetTimeCountMS())) {
            AcceptOne(SysUtils::GetTimeCountMS());
        }
    }
    UnwatchAll();
    return false;
}

bool CSenderLobby::Watch(T_PENDING& pending)
{
    pending.pWatched.reset(new CReceiverPoll::CWatchedSocket(m_Poll, *pending.pSocket, &pending));
    return pending.pWatched->IsWatched() && pending.pWatched->Watch(pending.iEvents);
}

bool CSenderLobby::Step(std::list<std::unique_ptr<T_PENDING>>::iterator itPending, T_ADMITTED_SENDER& admitted)
{
    T_PENDING& pending = **itPending;
    const E_TLS_STEP eStep = pending.pTls->Handshake();
    if (eStep == eTlsDone) {
        pending.pWatched.reset();
        admitted.pSocket = std::move(pending.pSocket);
        admitted.strAddress = pending.strAddress;
        admitted.pTls = std::move(pending.pTls);
        m_lPending.erase(itPending);
        return true;
    }
    if (eStep == eTlsEnded) {
        m_fnRefuse(pending.strAddress, "TLS handshake failed: " + pending.pTls->Reason());
        m_lPending.erase(itPending);
        return false;
    }
    pending.iEvents = eStep == eTlsWantWrite ? APR_POLLOUT : APR_POLLIN;
    pending.pWatched->Watch(pending.iEvents);
    return false;
}

// A full lobby takes a newcomer only once its oldest connection has had its least chance.
bool CSenderLobby::HasRoom(int64_t llNowMS) const
{
    return m_lPending.size() < kCapacity || llNowMS - m_lPending.front()->llAcceptedMS >= kLeastChanceMS;
}

void CSenderLobby::AcceptOne(int64_t llNowMS)
{
    std::string strAddress;
    std::unique_ptr<CSocketHelper> pSocket = m_fnAccept(strAddress);
    if (!pSocket) {
        return;
    }
    const std::size_t uiFromAddress = static_cast<std::size_t>(
        std::count_if(m_lPending.begin(), m_lPending.end(),
                      [&strAddress](const std::unique_ptr<T_PENDING>& p) { return p->strAddress == strAddress; }));
    if (uiFromAddress >= kPerAddress) {
        DropOldestFrom(strAddress, "TLS handshake unfinished, dropped for a newer connection from this address");
    } else if (m_lPending.size() >= kCapacity) {
        DropOldestFrom(std::string(), "TLS handshake unfinished, dropped for a newer connection");
    }
    std::unique_ptr<T_PENDING> pPending(new T_PENDING{std::move(pSocket), strAddress, nullptr, llNowMS,
                                                      llNowMS + kHandshakeLimitMS, APR_POLLIN, nullptr});
    pPending->pTls.reset(new CTlsConnection(m_Tls));
    const int iFd = SocketDescriptor::Of(*pPending->pSocket);
    if (iFd < 0 || !pPending->pTls->Attach(iFd)) {
        m_fnRefuse(strAddress, "cannot start TLS (" + pPending->pTls->Reason() + ")");
        return;
    }
    m_lPending.push_back(std::move(pPending));
    Watch(*m_lPending.back());
}

// From strAddress, or from any address when it is empty.
void CSenderLobby::DropOldestFrom(const std::string& strAddress, const char* sReason)
{
    auto itOldest =
        std::find_if(m_lPending.begin(), m_lPending.end(), [&strAddress](const std::unique_ptr<T_PENDING>& p) {
            return strAddress.empty() || p->strAddress == strAddress;
        });
    if (itOldest != m_lPending.end()) {
        m_fnRefuse((*itOldest)->strAddress, sReason);
        m_lPending.erase(itOldest);
    }
}

void CSenderLobby::DropOverdue(int64_t llNowMS)
{
    for (auto itPending = m_lPending.begin(); itPending != m_lPending.end();) {
        if ((*itPending)->llDeadlineMS > llNowMS) {
            ++itPending;
            continue;
        }
        m_fnRefuse((*itPending)->strAddress, "TLS handshake not finished within 10 s");
        itPending = m_lPending.erase(itPending);
    }
}

// Wakes for the next deadline, and for the moment a full lobby may take a newcomer again.
int CSenderLobby::PollTimeout(int64_t llNowMS) const
{
    int64_t llTimeoutMS = kPollTimeoutMS;
    for (const std::unique_ptr<T_PENDING>& pPending : m_lPending) {
        llTimeoutMS = std::min(llTimeoutMS, pPending->llDeadlineMS - llNowMS);
    }
    if (!HasRoom(llNowMS)) {
        llTimeoutMS = std::min(llTimeoutMS, m_lPending.front()->llAcceptedMS + kLeastChanceMS - llNowMS);
    }
    return static_cast<int>(std::max<int64_t>(llTimeoutMS, 0));
}

void CSenderLobby::UnwatchAll()
{
    m_pWatchedListener.reset();
    for (std::unique_ptr<T_PENDING>& pPending : m_lPending) {
        pPending->pWatched.reset();
    }
}
