// Internal: a concrete model for testing the model base's worker. Its hooks only count calls;
// connecting succeeds, fails, throws or blocks on demand.
#ifndef TESTS_WORKER_WORKER_TEST_MODEL_H
#define TESTS_WORKER_WORKER_TEST_MODEL_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/StubModel.h"

// A door that a hook waits at until the test opens it.
class CGate {
public:
    void Open();
    void Close();
    void Pass();
    // Whether someone reached the closed gate within iTimeoutMS.
    bool WaitForArrival(int iTimeoutMS);

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_bOpen = true;
    int m_iArrivals = 0;
};

struct T_RECORDED_EVENT {
    unsigned long long ullDeviceID;
    unsigned int uiEventID;
    void* pData;
};

// Records the host's event callbacks; the registered user data is the log itself.
class CEventLog {
public:
    static void Record(unsigned long long ullDeviceID, unsigned int uiEventID, void* pData);

    std::vector<T_RECORDED_EVENT> Events();
    std::vector<unsigned int> IDs();
    // Whether at least uiCount events arrived within iTimeoutMS.
    bool WaitForCount(std::size_t uiCount, int iTimeoutMS);

    // Runs on the calling library thread before the event is recorded, so a test that saw the
    // event also sees what its reaction did.
    std::function<void(unsigned int)> m_fnReaction;

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<T_RECORDED_EVENT> m_vEvents;
};

class CWorkerTestModel : public CStubModel {
public:
    enum E_CONNECT_OUTCOME { eConnectSucceeds, eConnectFails, eConnectThrows };

    CWorkerTestModel();
    ~CWorkerTestModel() override;

    void SetConnectOutcome(E_CONNECT_OUTCOME eOutcome) { m_eConnectOutcome = eOutcome; }
    void SetDisconnectResult(bool bResult) { m_bDisconnectResult = bResult; }
    void SetInitialResult(bool bResult) { m_bInitialResult = bResult; }
    void SetDistributeThrows(bool bThrows) { m_bDistributeThrows = bThrows; }

    EMetadataStatus Status() const;
    bool IsReconnectArmed() const { return m_bReconnect; }
    std::size_t QueuedRequests();
    std::vector<std::string> Distributed();
    bool OnModelThread() const { return IsModelThread(); }

    std::atomic<int> m_iInitialCalls{0};
    std::atomic<int> m_iUninitialCalls{0};
    std::atomic<int> m_iConnectCalls{0};
    std::atomic<int> m_iDisconnectCalls{0};
    CGate m_ConnectGate;  // ConnectModel passes it before answering

protected:
    bool InitialModel() override;
    bool UninitialModel() override;
    bool ConnectModel() override;
    bool DisconnectModel() override;
    // Records the text and hands it to the host on channel 7.
    void DistributeMetadata(const char* sMetadata, int iMetadataLen) override;

private:
    std::atomic<E_CONNECT_OUTCOME> m_eConnectOutcome{eConnectSucceeds};
    std::atomic<bool> m_bDisconnectResult{true};
    std::atomic<bool> m_bInitialResult{true};
    std::atomic<bool> m_bDistributeThrows{false};
    std::mutex m_mxDistributed;
    std::vector<std::string> m_vDistributed;
};

// Polls bDone every 10 ms until it holds or iTimeoutMS has passed.
bool WaitUntil(const std::function<bool()>& fnDone, int iTimeoutMS);

const unsigned long long kTestDeviceID = 0x1122334455667788ULL;
const unsigned long long kTestChannelID = 7;
const char kAssertionLinePrefix[] = "## ASSERT fail: file=MetadataModelBase/PluginModelBase line=";

#endif
