// Internal: CReceiverPoll, the receiver thread's one poll set and its stop check: every wait of
// the thread goes through it, and a posted stop request wakes the wait in progress.
#ifndef METADATA_MODEL_ACLENEL_RECEIVER_POLL_H
#define METADATA_MODEL_ACLENEL_RECEIVER_POLL_H

#include <apr_poll.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CSocketHelper;
namespace SysUtils {
class AprPollSet;
}

// One set serves the whole thread, holding the listener or the peer being served (or, with TLS,
// the listener and the senders whose handshakes are under way): serving a sender then needs no
// descriptor beyond its socket, so a process short of descriptors never drops a connection that
// has already been accepted. Wake may be called on any thread; all else on the receiver thread.
class CReceiverPoll {
public:
    using FnContinue = std::function<bool()>;
    // Between attempts that failed for want of a resource.
    static const uint32_t kRetryPauseMS = 100;
    // The longest wait for a socket: a sender's inactivity and the log's due lines are looked at
    // at least this often.
    static const int kPollTimeoutMS = 1000;

    // fnContinue: whether the thread is to go on (it takes a pending stop request); uiCapacity:
    // how many sockets the set watches at most.
    CReceiverPoll(FnContinue fnContinue, uint32_t uiCapacity);
    ~CReceiverPoll();
    CReceiverPoll(const CReceiverPoll&) = delete;
    CReceiverPoll& operator=(const CReceiverPoll&) = delete;

    // Makes the set, retrying until it can be made; false when a stop arrived first.
    bool CreatePollSet();
    // Destroys the set; nothing is watched afterwards.
    void DestroyPollSet();
    // Wakes the poll in progress, so a stop is seen at once rather than at the poll's time-out.
    void Wake();

    bool Continue() { return m_fnContinue(); }
    // Tries until fnAttempt succeeds or a stop arrives, pausing between attempts; fnFailed is
    // called at the first failure only. False when a stop arrived first.
    bool RetryUntilDone(const std::function<bool()>& fnAttempt, const std::function<void()>& fnFailed);
    // As above, the first failure said as "[LenelReceiver] <sFailure>; retrying".
    bool RetryUntilDone(const std::function<bool()>& fnAttempt, const char* sFailure);
    // Waits up to iTimeoutMS until a watched socket is ready; the client data of each ready one
    // into vReady (emptied first). False on time-out, a wake or a failure.
    bool PollReady(int iTimeoutMS, std::vector<void*>& vReady);

    // Keeps one socket in the set for as long as it lives; adding is retried, so IsWatched is
    // false only when a stop arrived first. pClientData tells the socket apart in PollReady.
    class CWatchedSocket {
    public:
        CWatchedSocket(CReceiverPoll& poll, CSocketHelper& socket, void* pClientData = nullptr);
        ~CWatchedSocket();
        CWatchedSocket(const CWatchedSocket&) = delete;
        CWatchedSocket& operator=(const CWatchedSocket&) = delete;

        bool IsWatched() const { return m_bWatched; }
        // Waits up to iTimeoutMS until the socket is ready for iEvents (APR_POLLIN, APR_POLLOUT);
        // a socket that the set refuses for new events is tried again after a pause.
        bool AwaitReady(apr_int16_t iEvents, int iTimeoutMS);
        // Watches for iEvents from now on; false, with the socket unwatched until the next call,
        // when the set refuses it.
        bool Watch(apr_int16_t iEvents);

    private:

        CReceiverPoll& m_Poll;
        apr_pollfd_t m_Descriptor;
        bool m_bWatched;
    };

private:
    bool Poll(int iTimeoutMS);

    FnContinue m_fnContinue;
    uint32_t m_uiCapacity;
    std::mutex m_mxPollSet;  // guards m_pPollSet's replacement against Wake; its use is the thread's
    std::unique_ptr<SysUtils::AprPollSet> m_pPollSet;
};

#endif
