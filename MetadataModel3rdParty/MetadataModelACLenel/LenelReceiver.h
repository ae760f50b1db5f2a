// Internal: LenelReceiver, the thread that listens for the OnGuard-side sender: it accepts one
// sender at a time, from the allowed senders only, and hands each to a CPeerSession with the line
// handler of its delivery mode, which reports to the sink. With TLS the senders' handshakes run
// side by side in a CSenderLobby, and only a sender that has passed its handshake is served.
// Start and Stop are called on the model's worker thread (and by the destructor); everything
// else runs on the receiver's own thread.
#ifndef METADATA_MODEL_ACLENEL_LENEL_RECEIVER_H
#define METADATA_MODEL_ACLENEL_LENEL_RECEIVER_H

#include <memory>
#include <string>

#include "MetadataModel3rdParty/MetadataModelACLenel/AckStreamTable.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/ReceiverPoll.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/ReceiverSettings.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/RateLimitedLog.h"
#include "utility/sysutils/apr/apr_thread_worker.h"

class CSocketHelper;
class CTlsConnection;
class IReceiverSink;

class LenelReceiver : public SysUtils::AprThreadWorker {
public:
    // The sink outlives the receiver.
    explicit LenelReceiver(IReceiverSink& sink);
    virtual ~LenelReceiver();

    LenelReceiver(const LenelReceiver&) = delete;
    LenelReceiver& operator=(const LenelReceiver&) = delete;

    // Starts the thread with these settings. False when the thread already runs (the settings it
    // runs with stay as they were) or cannot be created.
    bool Start(const T_RECEIVER_SETTINGS& settings);
    // Asks the thread to stop and waits until it has ended; true when it has.
    bool Stop();

protected:
    void ThreadProc() override;
    void OnRequestPosted() override;
    // "acl-rx:" and the port, for an operator's top -H.
    std::string ThreadName() const override;
    std::string ThreadOwner() const override;

private:
    std::unique_ptr<CSocketHelper> OpenListener();
    void ServeListener(CSocketHelper& listener);
    void ServeTlsListener(CSocketHelper& listener);
    std::unique_ptr<CSocketHelper> AcceptPeer(CSocketHelper& listener, std::string& strAddress);
    std::unique_ptr<CSocketHelper> AcceptAllowed(CSocketHelper& listener, std::string& strAddress);
    void ConnectionProcedure(CSocketHelper& peer, const std::string& strAddress, CTlsConnection* pTls);
    bool IsSenderAllowed(const std::string& strAddress);
    // The thread goes on until Cont(false) finds a stop request (and answers it).
    bool Cont(bool bStart);

    T_RECEIVER_SETTINGS m_Settings;  // written only while no receiver thread runs
    IReceiverSink& m_Sink;
    CReceiverPoll m_Poll;
    CRateLimitedLog m_Log;     // receiver thread only
    // What was delivered per acknowledged stream: kept across connections and connects, for as
    // long as the model lives. Touched by one receiver thread at a time.
    CAckStreamTable m_AckStreams;
    bool m_bContinue;  // receiver thread only
};

#endif
