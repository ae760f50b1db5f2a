// Internal: CSenderLobby, the TLS handshakes of the senders not yet served, driven side by side,
// so that a connection that never proves itself cannot keep the sender that does waiting.
#ifndef METADATA_MODEL_ACLENEL_SENDER_LOBBY_H
#define METADATA_MODEL_ACLENEL_SENDER_LOBBY_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/HandshakeBudget.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/ReceiverPoll.h"

class CSocketHelper;
class CTlsConnection;
class CTlsContext;

// A sender whose handshake (and, in "mutual" mode, its certificate) has passed.
struct T_ADMITTED_SENDER {
    std::unique_ptr<CSocketHelper> pSocket;
    std::string strAddress;
    std::unique_ptr<CTlsConnection> pTls;
};

// Why a connection was refused. bBySender: the sender refused this host (its alert in the
// handshake), so the reason says what the sender refused rather than why this host refused it.
struct T_REFUSAL {
    T_REFUSAL(const std::string& strWhy, bool bSender = false) : strReason(strWhy), bBySender(bSender) {}
    T_REFUSAL(const char* sWhy) : strReason(sWhy), bBySender(false) {}
    std::string strReason;
    bool bBySender;
};

// Holds at most kCapacity pending connections and never stops taking newcomers: a listener left
// unread fills its backlog, and the system then drops the real sender's connect. A connection is
// a handshake under way only from its whole hello on and while the handshake moves on at least
// every kProgressMS; one that has sent nothing, or part of a hello, costs the receiver a socket
// and no work, and so does a hello that stopped. A full lobby makes room by dropping, of the
// connections that are not under way, first those without a hello, the oldest of the address
// that holds the most; a handshake under way is never dropped for a newcomer, which is closed
// instead when every connection is under way. The key exchange starts only for an address within
// its CHandshakeBudget and with fewer than kPerAddress handshakes under way; other hellos are
// closed. Every handshake ends within 10 s of the receiver's attention: the clocks start again
// when the lobby resumes after serving a sender. Receiver thread only; the poll, the context and
// the listener outlive the lobby.
class CSenderLobby {
public:
    // A crowd of connections that do no work drops its own first: the sender's address holds no
    // more than any address of a crowd that fills the lobby, and its newcomer is the newest.
    static const std::size_t kCapacity = 128;
    static const std::size_t kPerAddress = 2;
    // A mutual TLS 1.2 handshake waits, between two of the sender's messages, for a round trip
    // and the sender's signing: ten round trips of 200 ms.
    static const int64_t kProgressMS = 2000;

    // The next connection waiting on the listener, accepted if its address is allowed; null when
    // there is none or it was refused.
    using FnAccept = std::function<std::unique_ptr<CSocketHelper>(std::string& strAddress)>;
    // Told of a refused connection: its address and the reason.
    using FnRefuse = std::function<void(const std::string& strAddress, const T_REFUSAL& refusal)>;
    // Called whenever a poll has found nothing to do.
    using FnIdle = std::function<void()>;

    CSenderLobby(CReceiverPoll& poll, CSocketHelper& listener, const CTlsContext& tls, FnAccept fnAccept,
                 FnRefuse fnRefuse, FnIdle fnIdle);
    ~CSenderLobby();
    CSenderLobby(const CSenderLobby&) = delete;
    CSenderLobby& operator=(const CSenderLobby&) = delete;

    // Accepts and handshakes until one sender is admitted; false when a stop arrived first. While
    // the admitted sender is served, nothing of the lobby is watched.
    bool Admit(T_ADMITTED_SENDER& admitted);

private:
    struct T_PENDING;

    using PendingList = std::list<std::unique_ptr<T_PENDING>>;

    bool Watch(T_PENDING& pending);
    // One handshake step of a ready connection; true when it admitted the sender.
    bool Step(PendingList::iterator itPending, T_ADMITTED_SENDER& admitted);
    // Whether the sender whose hello has come may start its key exchange; refuses it if not.
    bool MayExchangeKeys(PendingList::iterator itPending, int64_t llNowMS);
    bool IsUnderWay(const T_PENDING& pending, int64_t llNowMS) const;
    void AcceptOne(int64_t llNowMS);
    // Drops a connection if one must go for a newcomer; false when none may.
    bool MakeRoom(int64_t llNowMS);
    // The connection a full lobby drops for a newcomer, or end() when none may go yet.
    PendingList::iterator Victim(int64_t llNowMS);
    void DropOverdue(int64_t llNowMS);
    void Remove(PendingList::iterator itPending);
    int PollTimeout(int64_t llNowMS) const;
    void UnwatchAll();

    CReceiverPoll& m_Poll;
    CSocketHelper& m_Listener;
    const CTlsContext& m_Tls;
    FnAccept m_fnAccept;
    FnRefuse m_fnRefuse;
    FnIdle m_fnIdle;
    std::unique_ptr<CReceiverPoll::CWatchedSocket> m_pWatchedListener;  // watched while admitting
    PendingList m_lPending;  // oldest first
    std::map<std::string, std::size_t> m_mapPerAddress;  // how many of m_lPending each address holds
    CHandshakeBudget m_Budget;
};

#endif
