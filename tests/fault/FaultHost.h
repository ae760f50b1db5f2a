// Internal: the host of the fault suite: loads the built plug-in as a host does, drives models
// through the public interface only, and records per channel what reaches the callbacks.
#ifndef TESTS_FAULT_FAULT_HOST_H
#define TESTS_FAULT_FAULT_HOST_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "MetadataModelBase/IPluginModel.h"
#include "tests/fault/SequenceChecker.h"

// The plug-in, loaded once per process and never unloaded, as a host keeps it.
class CFaultLibrary {
public:
    static CFaultLibrary& Instance();

    bool IsLoaded() const { return m_fnCreate != nullptr && m_fnRelease != nullptr; }
    const std::string& LoadError() const { return m_strError; }
    IPluginModel2* Create() const { return m_fnCreate(); }
    bool Release(IPluginModel2* pModel) const { return m_fnRelease(pModel); }

private:
    CFaultLibrary();

    std::string m_strError;
    fnCreatePluginModel m_fnCreate;
    fnReleasePluginModel m_fnRelease;
};

// One model with its own free port and device ID. Every delivery is counted and checked per
// channel; every event is logged. Hooks run inside the callbacks, on the model's threads, so a
// test can call back into the model from there; set them before Start.
class CFaultModel {
public:
    typedef std::function<void(CFaultModel&, unsigned long long ullChID, const char* sText, int iLen)> MetadataHook;
    typedef std::function<void(CFaultModel&, unsigned int uiEventID)> EventHook;

    static const unsigned long long kDeviceID = 0x1234567890ull;

    explicit CFaultModel(unsigned long long ullDeviceID = kDeviceID);
    ~CFaultModel();

    CFaultModel(const CFaultModel&) = delete;
    CFaultModel& operator=(const CFaultModel&) = delete;

    IPluginModel2* operator->() const { return m_pModel; }
    IPluginModel2* Get() const { return m_pModel; }
    bool IsCreated() const { return m_pModel != nullptr; }
    unsigned long long DeviceID() const { return m_ullDeviceID; }

    uint16_t Port() const { return m_usPort; }
    // Stores the listening port as the host's source setting.
    bool SetPort(uint16_t usPort);
    bool AddChannel(unsigned long long ullChID, int iPanel, int iDevice);
    bool ConfigureChannel(unsigned long long ullChID, int iPanel, int iDevice);

    bool Initialize();
    bool Uninitialize();
    // Initialize and Connect(true); true when the model reports connected.
    bool Start();
    // Disconnect(true) and Uninitialize.
    bool Stop();
    // Registers this host's callbacks again, as a host may do at any time.
    bool RegisterCallbacks();

    void KeepLines() { m_bKeepLines = true; }
    void SetMetadataHook(MetadataHook fnHook) { m_fnMetadataHook = fnHook; }
    void SetEventHook(EventHook fnHook) { m_fnEventHook = fnHook; }

    uint64_t Deliveries(unsigned long long ullChID) const;
    uint64_t TotalDeliveries() const;
    CSequenceChecker::T_REPORT Report(unsigned long long ullChID) const;
    // Lines of one peer connection that reached the channel in order.
    uint32_t InOrder(unsigned long long ullChID, uint32_t uiConn) const;
    std::map<uint32_t, uint32_t> Connections(unsigned long long ullChID) const;
    std::vector<std::string> Lines(unsigned long long ullChID) const;
    // Channels that received anything, with their counts.
    std::map<unsigned long long, uint64_t> ChannelCounts() const;
    uint64_t WrongDeviceIDs() const;

    uint32_t EventCount(unsigned int uiEventID) const;
    std::vector<unsigned int> Events() const;

    bool WaitForDeliveries(unsigned long long ullChID, uint64_t ullCount, int iTimeoutMS) const;
    bool WaitForEvents(unsigned int uiEventID, uint32_t uiCount, int iTimeoutMS) const;
    bool WaitForStatus(EMetadataStatus eStatus, int iTimeoutMS) const;
    EMetadataStatus Status() const;

private:
    struct T_CHANNEL_LOG {
        uint64_t ullCount = 0;
        CSequenceChecker checker;
        std::vector<std::string> vLines;
    };

    static void OnMetadata(unsigned long long ullDeviceID, unsigned long long ullChID, const char* sText, int iLen,
                           void* pData);
    static void OnEvent(unsigned long long ullDeviceID, unsigned int uiEventID, void* pData);

    bool WaitFor(const std::function<bool()>& fnDone, int iTimeoutMS) const;

    IPluginModel2* m_pModel;
    unsigned long long m_ullDeviceID;
    uint16_t m_usPort;
    bool m_bInitialized;
    bool m_bKeepLines;
    MetadataHook m_fnMetadataHook;
    EventHook m_fnEventHook;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cvChanged;
    std::map<unsigned long long, T_CHANNEL_LOG> m_mapLogs;
    std::vector<unsigned int> m_vEvents;
    uint64_t m_ullWrongDeviceIDs;
};

// Ends the process with a message when a step has not ended in time: a hang in the plug-in
// would otherwise hold the whole run until the test driver's time-out.
class CWatchdog {
public:
    CWatchdog(int iSeconds, const std::string& strWhat);
    ~CWatchdog();

    CWatchdog(const CWatchdog&) = delete;
    CWatchdog& operator=(const CWatchdog&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_cvDone;
    bool m_bDone;
    std::thread m_thread;
};

// A flag or counter that test threads share while they run. It sits under a mutex rather than
// in a C++ atomic because helgrind sees locks, not atomics, as synchronisation.
template <typename T>
class CShared {
public:
    explicit CShared(T value = T()) : m_value(value) {}

    T Get() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_value;
    }
    void Set(T value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value = value;
    }
    // Returns the value before the change.
    T Exchange(T value)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const T old = m_value;
        m_value = value;
        return old;
    }
    // Returns the value after the change.
    T Add(T delta)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_value += delta;
        return m_value;
    }

private:
    mutable std::mutex m_mutex;
    T m_value;
};

// Samples resident memory every few milliseconds while it lives and keeps the highest value.
class CRssSampler {
public:
    CRssSampler();
    ~CRssSampler();

    CRssSampler(const CRssSampler&) = delete;
    CRssSampler& operator=(const CRssSampler&) = delete;

    long PeakKiB() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cvStop;
    bool m_bRunning;
    long m_lPeakKiB;
    std::thread m_thread;
};

// Records memory at the start of each case and checks at its end that it stayed flat.
class CFaultTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    long m_lRssAtStartKiB = 0;
};

bool WaitUntil(const std::function<bool()>& fnDone, int iTimeoutMS);
long ReadStatusKiB(const char* sKey);  // a "Vm..." line of /proc/self/status
long RssKiB();
int CountThreads();

bool IsUnderAsan();
bool IsUnderValgrind();
// Time bounds stretch under the slow checkers; the lower bounds of specified time-outs do not.
int Bound(int iMS);
// Memory allowed to grow over a case; the sanitizer keeps freed blocks in quarantine.
long MemoryMarginKiB();
// The full count normally, a smaller one under the sanitizer and under valgrind.
uint32_t Scaled(uint32_t uiFull, uint32_t uiAsan, uint32_t uiValgrind);

// Figures of the whole process, printed at the end of the long suite.
void AddCycles(uint64_t ullCycles);
uint64_t CycleCount();
uint64_t DeliveryCount();

#endif
