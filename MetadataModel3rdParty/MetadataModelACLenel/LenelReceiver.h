// Internal: LenelReceiver, the thread that listens for the OnGuard-side peer, accepts one peer at
// a time, over TLS when configured, splits its byte stream into lines and hands every event line
// to the model.
// Start and Stop are called on the model's worker thread (and by the destructor); everything
// else runs on the receiver's own thread.
#ifndef METADATA_MODEL_ACLENEL_LENEL_RECEIVER_H
#define METADATA_MODEL_ACLENEL_LENEL_RECEIVER_H

#include <apr_poll.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/RefusalLog.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/SenderAllowList.h"
#include "utility/sysutils/apr/apr_thread_worker.h"

class CMetadataModelBase1;
class CSocketHelper;
class CTlsConnection;
class CTlsContext;
class LineSplitter;
namespace SysUtils {
class AprPollSet;
}

class LenelReceiver : public SysUtils::AprThreadWorker {
public:
    explicit LenelReceiver(CMetadataModelBase1* pModel);
    virtual ~LenelReceiver();

    LenelReceiver(const LenelReceiver&) = delete;
    LenelReceiver& operator=(const LenelReceiver&) = delete;

    // Starts the thread on iPort, accepting peers from strAllowedSenders only (a sender list as
    // CSenderAllowList reads it; empty allows every sender, an unreadable list none), over TLS
    // when pTls is on (null or off: plain TCP). False when the thread already runs (port, list and
    // context then stay as they were) or cannot be created.
    bool Start(int iPort, const std::string& strAllowedSenders = std::string(),
               std::shared_ptr<const CTlsContext> pTls = nullptr);
    // Asks the thread to stop and waits until it has ended; true when it has.
    bool Stop();

    // Whether the calling thread is this receiver's thread.
    bool IsReceiverThread() const;

protected:
    void ThreadProc() override;
    // Wakes the poll in progress, so a stop is seen at once rather than at the poll's time-out.
    void OnRequestPosted() override;

private:
    // Makes a poll set the one a posted request wakes, for as long as the guard lives.
    class CActivePollSet {
    public:
        CActivePollSet(LenelReceiver& receiver, SysUtils::AprPollSet* pPollSet);
        ~CActivePollSet();

    private:
        LenelReceiver& m_Receiver;
    };

    // Keeps one socket in the thread's poll set for as long as it lives; adding is retried (see
    // RetryUntilDone), so IsWatched is false only when a stop arrived first.
    class CWatchedSocket {
    public:
        CWatchedSocket(LenelReceiver& receiver, SysUtils::AprPollSet& pollSet, CSocketHelper& socket);
        ~CWatchedSocket();
        CWatchedSocket(const CWatchedSocket&) = delete;
        CWatchedSocket& operator=(const CWatchedSocket&) = delete;

        bool IsWatched() const { return m_bWatched; }
        // Watches for iEvents (APR_POLLIN, APR_POLLOUT) from now on; false, with the socket
        // unwatched until the next call, when the set refuses it.
        bool Watch(apr_int16_t iEvents);

    private:
        SysUtils::AprPollSet& m_PollSet;
        apr_pollfd_t m_Descriptor;
        bool m_bWatched;
    };

    template <typename FnAttempt>
    bool RetryUntilDone(FnAttempt fnAttempt, const char* sFailure);
    // The thread's poll set, or null when a stop arrived before one could be made.
    std::unique_ptr<SysUtils::AprPollSet> CreatePollSet();
    std::unique_ptr<CSocketHelper> OpenListener();
    void ServeListener(CSocketHelper& listener, SysUtils::AprPollSet& pollSet);
    std::unique_ptr<CSocketHelper> AcceptPeer(CSocketHelper& listener, SysUtils::AprPollSet& pollSet);
    bool IsSenderAllowed(CSocketHelper& peer);
    void ServePeer(CSocketHelper& peer, SysUtils::AprPollSet& pollSet);
    void ServeTlsPeer(CSocketHelper& peer, SysUtils::AprPollSet& pollSet);
    bool CompleteHandshake(CTlsConnection& tls, CWatchedSocket& watched, SysUtils::AprPollSet& pollSet,
                           const std::string& strAddress);
    template <typename TStream>
    void ServeStream(TStream& stream, CWatchedSocket& watched, SysUtils::AprPollSet& pollSet);
    template <typename TStream>
    void ConnectionProcedure(TStream& stream, CWatchedSocket& watched, SysUtils::AprPollSet& pollSet);
    void ReportRefusal(const std::string& strAddress, const std::string& strReason);
    void Say(const std::vector<std::string>& vLines);
    bool AwaitReady(CWatchedSocket& watched, apr_int16_t iEvents, SysUtils::AprPollSet& pollSet, int iTimeoutMS);
    bool Poll(SysUtils::AprPollSet& pollSet, int iTimeoutMS);
    static apr_pollfd_t InputDescriptor(CSocketHelper& socket);
    bool Cont(bool bStart);
    void InvokeDataCallback(const char* sData, int iLen);
    void InvokeEventCallback(const char* sMarker);

    int m_iPort;        // written only while no receiver thread runs
    CSenderAllowList m_AllowList;  // written only while no receiver thread runs
    std::shared_ptr<const CTlsContext> m_pTls;  // written only while no receiver thread runs
    CRefusalLog m_RefusalLog;  // receiver thread only
    bool m_bContinue;   // receiver thread only
    CMetadataModelBase1* m_pModel;
    std::atomic<std::thread::id> m_idThread;  // the running receiver thread, or none
    std::mutex m_mxActivePollSet;
    SysUtils::AprPollSet* m_pActivePollSet;  // guarded by m_mxActivePollSet
};

#endif
