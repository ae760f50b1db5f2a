// Internal: the host's two callbacks as the tests register them: every delivery is counted and
// checked per channel, every event is logged with the thread it came from.
#ifndef TESTS_SUPPORT_CALLBACK_RECORDER_H
#define TESTS_SUPPORT_CALLBACK_RECORDER_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MetadataModelBase/IPluginModel.h"
#include "tests/support/SequenceChecker.h"
#include "tests/support/Wait.h"

// Registered with itself as the user data. Hooks run inside the callbacks, on the model's
// threads, so a test can call back into the model from there; set them before the model starts.
class CCallbackRecorder {
public:
    struct T_DELIVERY {
        unsigned long long ullDeviceID;
        unsigned long long ullChID;
        std::string strText;  // iLen bytes as handed over
        int iLen;
    };
    struct T_EVENT {
        unsigned long long ullDeviceID;
        unsigned int uiEventID;
        void* pData;
        std::thread::id idThread;
    };
    typedef std::function<void(unsigned long long ullChID, const char* sText, int iLen)> MetadataHook;
    typedef std::function<void(unsigned int uiEventID)> EventHook;

    // Calls that name another device than ullDeviceID are counted as wrong.
    explicit CCallbackRecorder(unsigned long long ullDeviceID);

    CCallbackRecorder(const CCallbackRecorder&) = delete;
    CCallbackRecorder& operator=(const CCallbackRecorder&) = delete;

    static void OnMetadata(unsigned long long ullDeviceID, unsigned long long ullChID, const char* sText, int iLen,
                           void* pData);
    static void OnEvent(unsigned long long ullDeviceID, unsigned int uiEventID, void* pData);

    // Keeps every delivery from now on; without it only counts and sequence reports are kept,
    // so floods of millions of lines do not grow the test's own memory.
    void KeepLines() { m_bKeepLines = true; }
    void SetMetadataHook(MetadataHook fnHook) { m_fnMetadataHook = fnHook; }
    void SetEventHook(EventHook fnHook) { m_fnEventHook = fnHook; }

    uint64_t Deliveries(unsigned long long ullChID) const;
    uint64_t TotalDeliveries() const;
    // Kept deliveries to all channels, in the order they came.
    std::vector<T_DELIVERY> KeptDeliveries() const;
    // Texts of the kept deliveries to one channel.
    std::vector<std::string> Lines(unsigned long long ullChID) const;
    CSequenceChecker::T_REPORT Report(unsigned long long ullChID) const;
    // Lines of one peer connection that reached the channel in order.
    uint32_t InOrder(unsigned long long ullChID, uint32_t uiConn) const;
    std::map<uint32_t, uint32_t> Connections(unsigned long long ullChID) const;
    // Channels that received anything, with their counts.
    std::map<unsigned long long, uint64_t> ChannelCounts() const;
    uint64_t WrongDeviceIDs() const;

    uint32_t EventCount(unsigned int uiEventID) const;
    std::vector<T_EVENT> Events() const;
    std::vector<unsigned int> EventIDs() const;

    bool WaitForDeliveries(unsigned long long ullChID, uint64_t ullCount, int iTimeoutMS = kWaitMS) const;
    bool WaitForTotalDeliveries(uint64_t ullCount, int iTimeoutMS = kWaitMS) const;
    bool WaitForEvents(unsigned int uiEventID, uint32_t uiCount, int iTimeoutMS = kWaitMS) const;
    // Events of any kind.
    bool WaitForEventCount(std::size_t uiCount, int iTimeoutMS = kWaitMS) const;

private:
    struct T_CHANNEL_LOG {
        uint64_t ullCount = 0;
        CSequenceChecker checker;
    };

    bool WaitFor(const std::function<bool()>& fnDone, int iTimeoutMS) const;
    uint32_t EventCountLocked(unsigned int uiEventID) const;

    const unsigned long long m_ullDeviceID;
    bool m_bKeepLines;
    MetadataHook m_fnMetadataHook;
    EventHook m_fnEventHook;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_cvChanged;
    std::map<unsigned long long, T_CHANNEL_LOG> m_mapLogs;
    std::vector<T_DELIVERY> m_vKept;
    std::vector<T_EVENT> m_vEvents;
    uint64_t m_ullWrongDeviceIDs;
};

#endif
