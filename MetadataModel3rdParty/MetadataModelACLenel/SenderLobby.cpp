/*
 * Runs many TLS handshakes on one thread and hands over the first sender whose handshake
 * completes. Each round of Admit drops overdue connections, polls, steps the ready ones and then
 * takes at most one newcomer; a step that reports a hello must pass MayExchangeKeys before it goes
 * on. m_lPending owns the records and m_mapPerAddress counts them by address, so records leave
 * through Remove to keep the two in step. Connections still pending when Admit returns stay in the
 * list, unwatched, until the next call.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/SenderLobby.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/SocketDescriptor.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsConnection.h"
#include "MetadataModelHelper/SocketHelper.h"
#include "utility/sysutils/common/system.h"

namespace {

// DropOverdue's message names the same limit as 10 s, so the two have to change together.
const int64_t kHandshakeLimitMS = 10000;
// The listener's client data in the poll; a pending connection's is its own record.
void* const kListenerData = nullptr;

}  // namespace

const std::size_t CSenderLobby::kCapacity;
const std::size_t CSenderLobby::kPerAddress;
const int64_t CSenderLobby::kProgressMS;

// Members in this order so that the socket is unwatched before the session is freed and both
// before the socket closes.
struct CSenderLobby::T_PENDING {
    std::unique_ptr<CSocketHelper> pSocket;
    std::string strAddress;
    std::unique_ptr<CTlsConnection> pTls;
    int64_t llProgressMS;  // when the handshake last moved on, or the receiver began to attend to it
    // Set at the accept and again when Admit resumes; progress does not extend it.
    int64_t llDeadlineMS;
    bool bHello;          // the sender's whole hello has come and its key exchange has begun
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
      m_lPending(),
      m_mapPerAddress(),
      m_Budget()
{
}

// Defined here because destroying the list needs the complete T_PENDING, which the header only
// declares.
CSenderLobby::~CSenderLobby() = default;

// Ready handshakes are stepped before the listener is served: a newcomer may take the place of a
// connection that this round's list still names.
bool CSenderLobby::Admit(T_ADMITTED_SENDER& admitted)
{
    m_pWatchedListener.reset(new CReceiverPoll::CWatchedSocket(m_Poll, m_Listener, kListenerData));
    bool bWatched = m_pWatchedListener->IsWatched();
    const int64_t llResumedMS = SysUtils::GetTimeCountMS();
    for (std::unique_ptr<T_PENDING>& pPending : m_lPending) {
        // No handshake was stepped while the last admitted sender was served. With the old clocks,
        // the first DropOverdue could drop connections for time in which they were not attended
        // to.
        pPending->llProgressMS = llResumedMS;
        pPending->llDeadlineMS = llResumedMS + kHandshakeLimitMS;
        bWatched = bWatched && Watch(*pPending);
    }
    std::vector<void*> vReady;
    while (bWatched && m_Poll.Continue()) {
        const int64_t llNowMS = SysUtils::GetTimeCountMS();
        // Runs before the poll with the same llNowMS, so the deadlines PollTimeout looks at still
        // lie ahead.
        DropOverdue(llNowMS);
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
            // pData is only compared, never dereferenced, so a record that is gone is passed over.
            // The comparison could not tell a freed record from a new one at the same memory
            // address, which is one more reason to accept only after this loop.
            auto itPending = std::find_if(m_lPending.begin(), m_lPending.end(),
                                          [pData](const std::unique_ptr<T_PENDING>& p) { return p.get() == pData; });
            if (itPending != m_lPending.end() && Step(itPending, admitted)) {
                // Other connections ready in this round are not stepped now; they keep their place
                // and are watched again at the next Admit.
                UnwatchAll();
                return true;
            }
        }
        if (bListenerReady) {
            AcceptOne(SysUtils::GetTimeCountMS());
        }
    }
    UnwatchAll();
    return false;
}

bool CSenderLobby::Watch(T_PENDING& pending)
{
    // The new watch is built before reset would free an old one, so pWatched must be empty on
    // entry: UnwatchAll sees to that for resumed connections, and a newcomer has none yet.
    pending.pWatched.reset(new CReceiverPoll::CWatchedSocket(m_Poll, *pending.pSocket, &pending));
    return pending.pWatched->IsWatched() && pending.pWatched->Watch(pending.iEvents);
}

bool CSenderLobby::Step(PendingList::iterator itPending, T_ADMITTED_SENDER& admitted)
{
    T_PENDING& pending = **itPending;
    E_TLS_STEP eStep = pending.pTls->Handshake();
    const int64_t llNowMS = SysUtils::GetTimeCountMS();
    if (eStep == eTlsHello) {
        // Asked before bHello is set, so this connection is not counted among those under way. On
        // false the record has been freed and pending must not be touched again.
        if (!MayExchangeKeys(itPending, llNowMS)) {
            return false;
        }
        pending.bHello = true;
        pending.llProgressMS = llNowMS;
        // The first call stopped at the hello; this one goes on into the key exchange.
        eStep = pending.pTls->Handshake();
    }
    // A step without progress leaves the clock alone, so a stalled handshake stops counting as
    // under way after kProgressMS and may then lose its place.
    if (pending.pTls->Progressed()) {
        pending.llProgressMS = llNowMS;
    }
    if (eStep == eTlsDone) {
        // The watch refers to the socket, so it ends before the socket passes to the caller. The
        // address is copied rather than moved, because Remove still needs it to find the count.
        pending.pWatched.reset();
        admitted.pSocket = std::move(pending.pSocket);
        admitted.strAddress = pending.strAddress;
        admitted.pTls = std::move(pending.pTls);
        Remove(itPending);
        return true;
    }
    if (eStep == eTlsEnded) {
        const CTlsConnection& tls = *pending.pTls;
        // tls and the address belong to the record, so the refusal is reported and the socket
        // ended before Remove frees them.
        m_fnRefuse(pending.strAddress, tls.IsRefusedBySender() ? T_REFUSAL(tls.Reason(), true)
                                                               : T_REFUSAL("TLS handshake failed: " + tls.Reason()));
        SocketDescriptor::EndWithoutReset(*pending.pSocket);
        Remove(itPending);
        return false;
    }
    // Kept in the record as well as given to the watch, so that Admit can resume with the same
    // events after a pause.
    pending.iEvents = eStep == eTlsWantWrite ? APR_POLLOUT : APR_POLLIN;
    pending.pWatched->Watch(pending.iEvents);
    return false;
}

// The budget is spent here, where the receiver's work begins, and not at the accept: a
// connection that never sends its hello costs none of it.
bool CSenderLobby::MayExchangeKeys(PendingList::iterator itPending, int64_t llNowMS)
{
    T_PENDING& pending = **itPending;
    std::string strRefusal;
    // The budget limits the rate of handshakes, the count below how many run side by side. With
    // kPerAddress at 2, two others under way from this address make the count 2, and this third
    // one is refused.
    if (!m_Budget.Take(pending.strAddress, llNowMS)) {
        strRefusal =
            "more than " + std::to_string(CHandshakeBudget::kPerSecond) + " TLS handshakes a second from this address";
    } else if (std::count_if(m_lPending.begin(), m_lPending.end(), [&](const std::unique_ptr<T_PENDING>& p) {
                   return p->strAddress == pending.strAddress && IsUnderWay(*p, llNowMS);
               }) >= static_cast<std::ptrdiff_t>(kPerAddress)) {
        strRefusal = "more than " + std::to_string(kPerAddress) + " TLS handshakes at once from this address";
    } else {
        return true;
    }
    m_fnRefuse(pending.strAddress, strRefusal);
    SocketDescriptor::EndWithoutReset(*pending.pSocket);
    Remove(itPending);
    return false;
}

bool CSenderLobby::IsUnderWay(const T_PENDING& pending, int64_t llNowMS) const
{
    // With the last progress at 5000 ms, the handshake is under way at 6999 ms and no longer at
    // 7000 ms.
    return pending.bHello && llNowMS - pending.llProgressMS < kProgressMS;
}

void CSenderLobby::AcceptOne(int64_t llNowMS)
{
    std::string strAddress;
    std::unique_ptr<CSocketHelper> pSocket = m_fnAccept(strAddress);
    if (!pSocket) {
        return;
    }
    // Room is made only once m_fnAccept has returned a socket, so a connection it refuses pushes
    // nobody out.
    if (!MakeRoom(llNowMS)) {
        m_fnRefuse(strAddress, "every TLS handshake place is taken by one under way");
        return;
    }
    // Starts with APR_POLLIN, since in TLS the connecting side speaks first.
    std::unique_ptr<T_PENDING> pPending(new T_PENDING{std::move(pSocket), strAddress, nullptr, llNowMS,
                                                      llNowMS + kHandshakeLimitMS, false, APR_POLLIN, nullptr});
    pPending->pTls.reset(new CTlsConnection(m_Tls));
    const int iFd = SocketDescriptor::Of(*pPending->pSocket);
    // On failure the record is freed on return. It is in neither the list nor the count yet, so
    // Remove must not be called for it.
    if (iFd < 0 || !pPending->pTls->Attach(iFd)) {
        m_fnRefuse(strAddress, "cannot start TLS (" + pPending->pTls->Reason() + ")");
        return;
    }
    m_lPending.push_back(std::move(pPending));
    ++m_mapPerAddress[strAddress];
    Watch(*m_lPending.back());
}

bool CSenderLobby::MakeRoom(int64_t llNowMS)
{
    if (m_lPending.size() < kCapacity) {
        return true;
    }
    const PendingList::iterator itVictim = Victim(llNowMS);
    if (itVictim == m_lPending.end()) {
        return false;
    }
    m_fnRefuse((*itVictim)->strAddress, "TLS handshake unfinished, dropped for a newer connection");
    Remove(itVictim);
    return true;
}

// A sender that proves itself sends its hello at once, so connections without a whole hello go
// first, those of the address that holds the most before others, the oldest first among equals.
CSenderLobby::PendingList::iterator CSenderLobby::Victim(int64_t llNowMS)
{
    PendingList::iterator itVictim = m_lPending.end();
    std::size_t uiVictimRank = 0;
    for (auto itPending = m_lPending.begin(); itPending != m_lPending.end(); ++itPending) {
        const T_PENDING& pending = **itPending;
        if (IsUnderWay(pending, llNowMS)) {
            continue;
        }
        // An address holds at most kCapacity (128) connections, so a record with a hello ranks at
        // most 128 and one without at least 129 + 1 = 130. A stalled hello from an address holding
        // 5 ranks 5, and goes only when no connection without a hello is left.
        const std::size_t uiRank = (pending.bHello ? 0 : kCapacity + 1) + m_mapPerAddress[pending.strAddress];
        // The strict comparison keeps the earlier of two equals, which is the older one as
        // newcomers are appended. Ranks start at 1, so the first candidate beats the initial 0.
        if (uiRank > uiVictimRank) {
            itVictim = itPending;
            uiVictimRank = uiRank;
        }
    }
    return itVictim;
}

void CSenderLobby::DropOverdue(int64_t llNowMS)
{
    for (auto itPending = m_lPending.begin(); itPending != m_lPending.end();) {
        // Taken before Remove, which invalidates itPending; other iterators of a std::list stay
        // valid.
        const auto itNext = std::next(itPending);
        if ((*itPending)->llDeadlineMS <= llNowMS) {
            m_fnRefuse((*itPending)->strAddress, "TLS handshake not finished within 10 s");
            Remove(itPending);
        }
        itPending = itNext;
    }
}

void CSenderLobby::Remove(PendingList::iterator itPending)
{
    // The record must still be in the list, and its count is lowered first because erasing the
    // record frees the address used as the key. Addresses that reach zero are erased, so the map
    // holds no more entries than the list.
    auto itCount = m_mapPerAddress.find((*itPending)->strAddress);
    if (--itCount->second == 0) {
        m_mapPerAddress.erase(itCount);
    }
    m_lPending.erase(itPending);
}

// Wakes for the next deadline.
int CSenderLobby::PollTimeout(int64_t llNowMS) const
{
    int64_t llTimeoutMS = CReceiverPoll::kPollTimeoutMS;
    for (const std::unique_ptr<T_PENDING>& pPending : m_lPending) {
        // With 600 ms left to the nearest deadline the poll waits 600 ms instead of the usual
        // 1000. The clamp below keeps the result from going negative, which APR takes as a wait
        // without limit.
        llTimeoutMS = std::min(llTimeoutMS, pPending->llDeadlineMS - llNowMS);
    }
    return static_cast<int>(std::max<int64_t>(llTimeoutMS, 0));
}

void CSenderLobby::UnwatchAll()
{
    // Only the watches end; sockets and TLS sessions stay. This frees the shared poll set for the
    // sender about to be served.
    m_pWatchedListener.reset();
    for (std::unique_ptr<T_PENDING>& pPending : m_lPending) {
        pPending->pWatched.reset();
    }
}
