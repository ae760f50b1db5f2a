// Internal: CMetadataModelACLenel, the access-control model for a Lenel OnGuard installation.
// The OnGuard side connects to the model's listening port and sends one event per line; the
// model hands each line to the host once for every channel configured for its panel and device.
#ifndef METADATA_MODEL_ACLENEL_METADATA_MODEL_ACLENEL_H
#define METADATA_MODEL_ACLENEL_METADATA_MODEL_ACLENEL_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "MetadataModel3rdParty/MetadataModelACLenel/ChannelMatchTable.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/IReceiverSink.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/LenelDeclarations.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/LenelReceiver.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/ReceiverSettings.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/TlsContext.h"
#include "MetadataModel3rdParty/MetadataModelACLenel/UnmatchedLineLog.h"
#include "MetadataModelBase/PluginModelBase.h"

// The model is its receiver's sink: the receiver's lines and peer events reach the model base's
// receiving entry points from there.
class CMetadataModelACLenel : public CMetadataModelBase1, private IReceiverSink {
public:
    CMetadataModelACLenel();
    virtual ~CMetadataModelACLenel();

    // The number held by the source setting strPropertyID (slider or spin box), else 0.
    long long GetPluginPropertyValue(const std::string& strPropertyID);

    // Reads a channel's panel and device identifiers; false when its list is not in the shape
    // (panel entry, then device entry) that matching needs.
    static bool ReadChannelIdentifiers(const CMetadataChannel& channel, int& iPanelID, int& iDeviceID);

protected:
    bool InitDeviceInfo() override;
    bool InitCategoryType() override;
    bool InitChannelInfo() override;
    bool InitChannelRelation() override;
    bool InitPropertyItem() override;
    bool InitialModel() override;
    bool UninitialModel() override;
    bool ConnectModel() override;
    bool DisconnectModel() override;
    bool InitFilterProfile() override;
    bool InitSupportEventList() override;
    void DistributeMetadata(const char* sMetadata, int iMetadataLen) override NO_THREAD_SAFETY_ANALYSIS;
    bool IsModelThread() const override;

private:
    // The source settings as stored, read at once.
    struct T_SOURCE_VALUES {
        long long llPort;
        std::string strAllowedSenders;
        std::string strTlsMode;
        T_TLS_SETTINGS tls;  // its paths and names; bMutual follows from strTlsMode
        std::string strDelivery;
    };

    // IReceiverSink, on the receiver thread.
    // The callback lock is taken at a run's first line and let go when the run is taken, a
    // hold the lock analysis cannot follow across the calls.
    void OnPeerLine(const char* sLine, std::size_t uiLen) override NO_THREAD_SAFETY_ANALYSIS;
    void OnLinesTaken() override NO_THREAD_SAFETY_ANALYSIS;
    void OnPeerUp() override;
    void OnPeerDown() override;

    T_SOURCE_VALUES ReadSourceValues() const;
    std::string SourceText(Lenel::E_SETTING eSetting) const REQUIRES(m_csSetting);
    std::string SourceChoice(Lenel::E_SETTING eSetting) const REQUIRES(m_csSetting);
    bool CheckReceiverSettings(const T_SOURCE_VALUES& values, T_RECEIVER_SETTINGS& settings);
    std::string LoadTlsContext(const T_SOURCE_VALUES& values, T_RECEIVER_SETTINGS& settings);
    static std::string FaultText(Lenel::E_SETTING eSetting, const std::string& strReason);
    void ReportConnectFault(const std::string& strFault);
    void ReportUncheckedCAs(const std::vector<std::string>& vSubjects);
    static Lenel::E_SETTING SettingOf(E_TLS_INPUT eInput);

    void RefreshMatchTable();
    void CallMatchedChannels(unsigned int uiFirst, const char* sMetadata, int iMetadataLen) REQUIRES(m_csCallback);
    const CMetadataProperty* FindSourceProperty(const std::string& strPropertyID) const REQUIRES(m_csSetting);

    // The distributing thread's own table of the channels' identifiers and the channel revision it
    // was built from; only DistributeMetadata touches them, and lines come one at a time.
    CChannelMatchTable m_MatchTable;
    unsigned int m_uiMatchTableRevision;
    CUnmatchedLineLog m_UnmatchedLog;  // distributing thread only, as the table above
    std::string m_strSaidConnectFault;  // the last reason said for a refused connect; worker thread only
    std::string m_strRevocationNote;  // the last note said on senders not checked for revocation; worker thread only
    // Last, so it is destroyed first: its thread stops before anything it reads goes.
    LenelReceiver m_Receiver;
};

#endif
