// Internal: the test host: one Lenel model of the loaded plug-in, driven through the public
// interface only, on a free port of its own, with its callbacks recorded.
#ifndef TESTS_SUPPORT_RECORDING_HOST_H
#define TESTS_SUPPORT_RECORDING_HOST_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "MetadataModelBase/IPluginModel.h"
#include "tests/support/CallbackRecorder.h"
#include "tests/support/Wait.h"

// Destruction uninitializes and releases the model.
class CRecordingHost : public CCallbackRecorder {
public:
    static constexpr unsigned long long kDeviceID = 0x1234567890ull;

    explicit CRecordingHost(unsigned long long ullDeviceID = kDeviceID);
    ~CRecordingHost();

    CRecordingHost(const CRecordingHost&) = delete;
    CRecordingHost& operator=(const CRecordingHost&) = delete;

    IPluginModel2* operator->() const { return m_pModel; }
    IPluginModel2* Get() const { return m_pModel; }
    bool IsCreated() const { return m_pModel != nullptr; }
    unsigned long long DeviceID() const { return m_ullDeviceID; }

    uint16_t Port() const { return m_usPort; }
    // Stores the listening port as the host's source setting.
    bool SetPort(uint16_t usPort);
    // Stores one source setting, by identifier and value text.
    bool SetSourceSetting(const std::string& strID, const std::string& strValue);
    // A top-level channel of the Lenel channel type watching the panel and the device.
    bool AddChannel(unsigned long long ullChID, int iPanel, int iDevice);
    bool ConfigureChannel(unsigned long long ullChID, int iPanel, int iDevice);
    // The channel's configuration list as given: identifier and value text of each entry.
    bool SetChannelConfig(unsigned long long ullChID, const std::vector<std::pair<std::string, std::string>>& vConfig);

    bool Initialize();
    bool Uninitialize();
    // Initialize and Connect(true); true when the model reports connected and the worker's 3601
    // has come (the receiver's events follow it).
    bool Start();
    // Disconnect(true) and Uninitialize.
    bool Stop();
    // Registers the recorder again, as a host may do at any time.
    bool RegisterCallbacks();

    EMetadataStatus Status() const;
    bool WaitForStatus(EMetadataStatus eStatus, int iTimeoutMS = kWaitMS) const;

    // Deliveries of all hosts of the process released so far (for a suite's figures).
    static uint64_t DeliveryCount();

private:
    IPluginModel2* m_pModel;
    const unsigned long long m_ullDeviceID;
    uint16_t m_usPort;
    bool m_bInitialized;  // by Initialize() here, and not ended since by Uninitialize()
};

#endif
