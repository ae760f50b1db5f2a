// Internal: CMetadataModelBase1, the generic part of every metadata model. It implements the
// whole host interface once and leaves what depends on the served system to virtual hooks.
//
// Threads: host threads call the interface; the worker thread (this class's AprThreadWorker
// base, body ThreadProc) carries out connect and disconnect requests; a concrete model's
// receiving thread hands received text and peer events in through ReceiveText and
// ReportPeerEvent (or their static forms DataCallback and EventCallback).
// Locks: m_csSetting guards channels, settings, descriptors, pages and filter profiles;
// m_csMessageQueue guards the request queue only. No operation holds either lock while it
// waits for the worker or calls the host.
#ifndef METADATA_MODEL_BASE_PLUGIN_MODEL_BASE_H
#define METADATA_MODEL_BASE_PLUGIN_MODEL_BASE_H

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "MetadataModelBase/IPluginModel.h"
#include "MetadataModelBase/LastErrorMessage.h"
#include "MetadataModelBase/MetadataChannel.h"
#include "MetadataModelBase/MetadataMessageQueue.h"
#include "MetadataModelBase/PluginModelCatalog.h"
#include "utility/sysutils/apr/apr_thread_worker.h"
#include "utility/sysutils/common/critical_section.h"

class CMetadataProperty;

// The source path that the base's assertion lines name, whichever of its files writes them.
#define PLUGIN_MODEL_BASE_SOURCE "MetadataModelBase/PluginModelBase"

class CMetadataModelBase1 : public IPluginModel2, public SysUtils::AprThreadWorker {
public:
    CMetadataModelBase1();
    virtual ~CMetadataModelBase1();

    CMetadataModelBase1(const CMetadataModelBase1&) = delete;
    CMetadataModelBase1& operator=(const CMetadataModelBase1&) = delete;

    // IPluginModel1, in the order of the interface.
    bool Initialize() override;
    bool Uninitialize() override;
    bool GetPluginDeviceInfo(TPluginDeviceInfo* pInfo) const override;
    bool GetCategoryType(EPluginCategory* peType) const override;
    bool GetSupportChannelPluginIDSize(unsigned int* puiSize) const override;
    bool GetSupportChannelPluginID(TPluginID* pChannelPlguinID, unsigned int uiSize) const override;
    bool GetChannelRelationSize(unsigned int* puiSize) const override;
    bool GetChannelRelation(TPluginParentChildMapItem* pParentChildMapList, unsigned int uiSize) const override;
    bool GetSupportChildPluginIDSize(const TPluginID* pChannelPlguinID, unsigned int* puiSize) const override;
    bool GetSupportChildPluginID(const TPluginID* pChannelPlguinID, TPluginID* pChildPlguinID,
                                 unsigned int uiSize) const override;
    bool GetDeviceID(unsigned long long* pullID) const override;
    bool SetDeviceID(unsigned long long ullID) override;
    bool IsDeviceEnable(bool* pbEnable) override;
    bool Connect(bool bSync) override;
    bool Disconnect(bool bSync) override;
    bool GetStatus(EMetadataStatus* pStatus) const override;
    bool GetChannelCount(unsigned long long ullParentID, unsigned int* puiCount) override;
    bool GetChannelIndex(unsigned long long ullParentID, unsigned long long ullChID, unsigned int* puiIdx) override;
    bool GetChannelID(unsigned long long ullParentID, unsigned int uiChIdx, unsigned long long* pullChID) override;
    bool SetChannelID(unsigned long long ullParentID, unsigned int uiChIdx, unsigned long long ullChID) override;
    bool GetChannelPluginID(unsigned long long ullChID, TPluginID* pPluginID) override;
    bool SetChannelPluginID(unsigned long long ullChID, const TPluginID* pPluginID) override;
    bool IsChannelEnable(unsigned long long ullChID, bool* pbEnable) override;
    bool SetChannelEnable(unsigned long long ullChID, bool bEnable) override;
    bool CanAddNewChannel(unsigned int uiNodeNum, const TPluginID* pChildPluginID) override;
    bool AddChannel(unsigned long long ullParentID, unsigned long long ullChID, const TPluginID* pChPluginID) override;
    bool DeleteChannel(unsigned long long ullParentID, unsigned long long ullChID) override;
    bool CreateSourcePropertyList(TPropertyUIInfo** ppPropertyItem, unsigned int* puiSize) override;
    bool ReleaseSourcePropertyList(TPropertyUIInfo** ppPropertyList, unsigned int uiSize) override;
    bool CreateChannelPropertyList(TChannelProperty** ppChannelPropertyItem, unsigned int* puiSize) override;
    bool ReleaseChannelPropertyList(TChannelProperty** ppChannelPropertyList, unsigned int uiSize) override;
    bool GetSourceConfigListSize(unsigned int* puiSize) const override;
    bool GetSourceConfigList(TPluginUIConfig* pPropertySetting, unsigned int uiSize) const override;
    bool SetSourceConfigList(const TPluginUIConfig* pPropertySetting, unsigned int uiSize) override;
    bool GetChannelConfigListSize(unsigned long long ullChID, unsigned int* puiSize) const override;
    bool GetChannelConfigList(unsigned long long ullChID, TPluginUIConfig* pPropertySetting,
                              unsigned int uiSize) const override;
    bool SetChannelConfigList(unsigned long long ullChID, TPluginUIConfig* pPropertySetting,
                              unsigned int uiSize) override;
    bool CreateFilterProfile(TPluginFilterProfile** ppFilterProfile, unsigned int* puiSize) override;
    bool ReleaseFilterProfile(TPluginFilterProfile** ppFilterProfile, unsigned int uiSize) override;
    bool RegisterMetadataCallbackFunc(fnPluginCallback fn, void* pData) override;
    bool RegisterEventCallbackFunc(fnPluginEventCallback fn, void* pData) override;
    bool GetLastErrorMessage(TPluginErrorMsg* pErrorMsg) const override;

    // IPluginModel2.
    bool GetSupportEventSize(const TPluginID* pPluginID, unsigned int* puiSize) const override;
    bool GetSupportEvent(const TPluginID* pPluginID, TSupportEventID* puiEventList, unsigned int uiSize) const override;
    bool SetDeviceEnable(bool bEnable) override;

    // Entry points of a model's receiving thread; pData is the model.
    static void DataCallback(const char* sMetadata, int iMetadataLen, void* pData);
    static void EventCallback(const char* strMetadata, int iMetadataLen, void* pData);

    // Whether the calling thread is one of the model's own (the worker, or a concrete model's
    // receiving thread): the waiting forms of Connect and Disconnect must not wait there, and the
    // model must not be released there.
    virtual bool IsModelThread() const;

    virtual void SetReconnect(bool bReconnect);
    virtual bool IsSourceConfigListValid(std::vector<T_METADATA_CONFIG> vPropertySetting);
    virtual bool IsChannelConfigListValid(const std::string& strPluginID, std::vector<T_METADATA_CONFIG>& vPropertySetting);

protected:
    // Hooks of the concrete model. The Init hooks are called by its constructor.
    virtual bool InitDeviceInfo() = 0;
    virtual bool InitCategoryType() = 0;
    virtual bool InitChannelInfo() = 0;
    virtual bool InitChannelRelation() = 0;
    virtual bool InitPropertyItem() = 0;
    virtual bool InitialModel() = 0;
    virtual bool UninitialModel() = 0;
    virtual bool ConnectModel() = 0;      // on the worker thread; true means connected
    virtual bool DisconnectModel() = 0;   // on the worker thread
    virtual bool InitFilterProfile() = 0;
    virtual bool InitSupportEventList() = 0;
    virtual void DistributeMetadata(const char* sMetadata, int iMetadataLen) = 0;  // on the receiving thread
    void ThreadProc() override;
    std::string ThreadName() const override;
    std::string ThreadOwner() const override;


    // Calls the host's callbacks with a consistent (function, user data) pair; a null function is
    // never called, and the metadata callback is not called while its user data is null. The
    // metadata callback's caller holds m_csCallback, so that one line's calls for all its channels
    // take the lock once.
    void CallMetadataCallback(unsigned long long ullChID, const char* sMetadata, int iMetadataLen)
        REQUIRES(m_csCallback);
    void InvokeEventCallback(unsigned int uiEventID);
    // Worker thread, inside ConnectModel: why the attempt fails, for the last error message.
    void SetConnectFault(const std::string& strFault);

    // bByHost: the host asked for it (a reconnection did not).
    bool OnConnect(bool bByHost);
    bool OnDisconnect();
    bool PostRequest(EMetadataMessage eMsg, bool bSync);
    void CheckReconnect();

    // Worker helpers (worker thread unless said otherwise).
    void RunWorkerPass();
    void HandleRequest(CMetadataMessage& message);
    void ReportStatusChange(EMetadataStatus eOldStatus);
    void FinishWorker();
    bool StopWorker();
    // Any thread: stops queueing waiters and releases those already queued (no worker answers them).
    void ReleaseWaiters();
    // Receiving thread: one received text, zero-terminated behind its iMetadataLen bytes. The
    // connection-lost marker disconnects (the sender's own report of a lost connection); any
    // other text is distributed.
    void ReceiveText(const char* sMetadata, int iMetadataLen);
    // Receiving thread: the callback lock is held from the first line of a run of received lines
    // (HoldCallbacksForLines) to the run's end (ReleaseCallbacksForLines), so that a run's calls
    // take it once; a host's registration then waits for one run's callbacks at most.
    void HoldCallbacksForLines() ACQUIRE(m_csCallback);
    void ReleaseCallbacksForLines() RELEASE(m_csCallback);
    bool AreCallbacksHeldForLines() const { return m_bCallbacksHeldForLines; }
    // Receiving thread: the host is told that the peer connection behind the model's connection
    // is up (3601) or down (3600); the model's status stays as it is.
    void ReportPeerEvent(unsigned int uiEventID);
    // Receiving thread: the peer connection behind the model's connection is gone.
    void OnConnectionLost();
    bool IsDisconnectPending() REQUIRES(m_csMessageQueue);
    void WithdrawConnectRequests() REQUIRES(m_csMessageQueue);

    // Channel registry helpers.
    bool GetDefaultChannelConfig(const std::string& strPluginID, std::vector<T_METADATA_CONFIG>& vPropertySetting)
        REQUIRES(m_csSetting);
    std::vector<CMetadataChannel>* ResolveParentList(unsigned long long ullParentID) REQUIRES(m_csSetting);
    CMetadataChannel* FindChannelInTree(std::vector<CMetadataChannel>& vList, unsigned long long ullChID)
        REQUIRES(m_csSetting);
    bool FindMetadataChannel(unsigned long long ullChID, CMetadataChannel& channel) REQUIRES(m_csSetting);
    bool FindAndSetChannelPluginID(unsigned long long ullChID, const std::string& strPluginID)
        REQUIRES(m_csSetting);
    bool FindAndSetChannelEnable(unsigned long long ullChID, bool bEnable) REQUIRES(m_csSetting);

    // Property page helpers.
    bool GenerateControlItem(TPropertyUIInfo* pItem, CMetadataProperty* pProperty) REQUIRES(m_csSetting);
    template <class TRecord, class TSource, class FFill>
    bool HandOutRecords(const TSource& source, FFill fill, void (*release)(TRecord*, unsigned int), TRecord** ppRecords,
                        unsigned int* puiSize) REQUIRES(m_csSetting);

    TPluginDeviceInfo m_DeviceInfo;
    EPluginCategory m_eCategory;
    std::vector<T_CHANNEL_INFO> m_vChannelInfo;
    std::vector<T_PARENT_CHILD_MAP_ITEM> m_vParentChildMapList;
    std::atomic<unsigned long long> m_ullID;
    std::atomic<EMetadataStatus> m_eStatus;  // written only by the worker
    fnPluginCallback m_fnPluginCallbackFunc GUARDED_BY(m_csCallback);
    void* m_pPluginCallbackData GUARDED_BY(m_csCallback);
    fnPluginEventCallback m_fnEventCallbackFunc GUARDED_BY(m_csCallback);
    void* m_pEventCallbackData GUARDED_BY(m_csCallback);
    mutable SysUtils::CriticalSection m_csSetting;
    std::vector<CMetadataChannel> m_vChannels GUARDED_BY(m_csSetting);
    // Changes whenever a channel is added, deleted, renumbered or given a new configuration
    // list, so that a concrete model may keep what it derives from the channels until then.
    // Changed only under m_csSetting, in the same section as the change; atomic so that a reader
    // can tell without the lock that nothing changed.
    std::atomic<unsigned int> m_uiChannelRevision;
    CLastErrorMessage m_LastError GUARDED_BY(m_csSetting);
    std::string m_strConnectFault;  // the running attempt's reason; worker thread only
    std::vector<CMetadataProperty*> m_vSourceProperty GUARDED_BY(m_csSetting);
    std::map<std::string, std::vector<CMetadataProperty*> > m_mapChProperty GUARDED_BY(m_csSetting);
    std::vector<T_CHANNEL_PROFILE> m_vFilterProfile;
    std::vector<T_SUPPORT_EVENT> m_vSupportEvent;
    CMetadataMessageQueue m_MessageQueue GUARDED_BY(m_csMessageQueue);
    SysUtils::CriticalSection m_csMessageQueue;
    std::atomic<uint64_t> m_ullLastReconnect;
    bool m_bInitialized;  // host threads only
    // Uninitialize runs: a waiting Connect released now answers false.
    std::atomic<bool> m_bUninitializing;
    std::atomic<bool> m_bReconnect;
    std::atomic<bool> m_bEnable;

    // Held while a host callback runs, so that a registration returns only once no call with the
    // previous pair is running. Recursive: a registration from inside a callback does not wait.
    // One lock for both callbacks: with one each, a callback on one library thread registering the
    // other kind while a callback on the other thread does the reverse would deadlock.
    mutable SysUtils::CriticalSection m_csCallback;
    bool m_bCallbacksHeldForLines = false;  // receiving thread only

    // The host's last request was a connect: only then may a lost connection re-arm reconnection.
    bool m_bConnectRequested GUARDED_BY(m_csMessageQueue);
    // A worker will answer queued requests, so a waiting Connect or Disconnect may queue its event.
    bool m_bAcceptWaiters GUARDED_BY(m_csMessageQueue);
};

#endif
