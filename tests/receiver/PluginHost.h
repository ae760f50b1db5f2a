// Internal: a test host that loads the built plug-in, drives one Lenel model through the public
// interface and records what the model's threads hand to the host's two callbacks.
#ifndef TESTS_RECEIVER_PLUGIN_HOST_H
#define TESTS_RECEIVER_PLUGIN_HOST_H

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MetadataModelBase/IPluginModel.h"

struct Delivery {
    unsigned long long ullDeviceID;
    unsigned long long ullChID;
    std::string strText;  // iLen bytes as handed over
    int iLen;
};

struct HostEvent {
    unsigned long long ullDeviceID;
    unsigned int uiEventID;
    std::thread::id idThread;
};

// Thread-safe record of both callbacks, with waits that give up after a generous time.
class CallbackRecorder {
public:
    static void OnMetadata(unsigned long long ullDeviceID, unsigned long long ullChID, const char* sMetadata,
                           int iMetadataLen, void* pData);
    static void OnEvent(unsigned long long ullDeviceID, unsigned int uiEventID, void* pData);

    bool WaitForDeliveries(std::size_t uiCount, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool WaitForEvents(std::size_t uiCount, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::vector<Delivery> Deliveries();
    std::vector<HostEvent> Events();
    std::vector<unsigned int> EventIDs();

private:
    std::mutex m_mutex;
    std::condition_variable m_cvChanged;
    std::vector<Delivery> m_vDeliveries;
    std::vector<HostEvent> m_vEvents;
};

// One Lenel model of the loaded plug-in on a port of its own, with the recorder registered.
// Destruction uninitializes and releases the model.
class PluginHost {
public:
    static constexpr unsigned long long kDeviceID = 0x5A00000001ULL;

    PluginHost();
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    IPluginModel2* Model() { return m_pModel; }
    CallbackRecorder& Recorder() { return m_recorder; }
    uint16_t Port() const { return m_uiPort; }

    bool SetPort(uint16_t uiPort);
    // A top-level channel of type "ID_AC_LENEL_CH" with the panel and device value texts.
    bool AddChannel(unsigned long long ullChID, const std::string& strPanel, const std::string& strDevice);
    bool SetChannelConfig(unsigned long long ullChID, const std::vector<std::pair<std::string, std::string> >& vConfig);
    // Initialize and Connect(true); true when the model is connected.
    bool Start();
    // Waits for the worker's 3601 after Start; the receiver's events follow it.
    bool StartAndWaitForConnected();

private:
    IPluginModel2* m_pModel;
    CallbackRecorder m_recorder;
    uint16_t m_uiPort;
};

// Bytes of memory this process uses for data right now, for bounds on memory growth.
std::size_t MemoryInUseBytes();

#endif
