// The model base's entry points for a model's receiving thread: received text and the markers
// that report the peer connection behind the model's connection.
#include "MetadataModelBase/PluginModelBase.h"

#include <cstring>

#include "MetadataModelBase/ConnectionMarkers.h"
#include "utility/sysutils/common/assertion.h"

namespace {

// strcmp stops at the first zero byte of either text, so a short text is never read past its end.
bool IsMarker(const char* sText, const char* sMarker)
{
    return sText != nullptr && std::strcmp(sText, sMarker) == 0;
}

}  // namespace

bool CMetadataModelBase1::IsDisconnectPending()
{
    for (CMetadataMessage& queued : m_MessageQueue) {
        if (queued.GetMessageType() == eMETADATA_MSG_DISCONNECT) {
            return true;
        }
    }
    return false;
}

// One disconnect, however often the peer repeats the marker; reconnection is re-armed only
// while the host still wants the connection (a host's Disconnect wins).
void CMetadataModelBase1::OnConnectionLost()
{
    SysUtils::CriticalSectionLock lock(&m_csMessageQueue);
    if (!IsDisconnectPending()) {
        m_MessageQueue.PushMessage(eMETADATA_MSG_DISCONNECT, nullptr, nullptr);
    }
    if (m_bConnectRequested) {
        SetReconnect(true);
    }
}

void CMetadataModelBase1::DataCallback(const char* sMetadata, int iMetadataLen, void* pData)
{
    CMetadataModelBase1* pModel = static_cast<CMetadataModelBase1*>(pData);
    if (pModel == nullptr || sMetadata == nullptr) {
        MDS_ASSERT_FAIL(PLUGIN_MODEL_BASE_SOURCE);
        return;
    }
    pModel->ReceiveText(sMetadata, iMetadataLen);
}

void CMetadataModelBase1::EventCallback(const char* strMetadata, [[maybe_unused]] int iMetadataLen, void* pData)
{
    CMetadataModelBase1* pModel = static_cast<CMetadataModelBase1*>(pData);
    if (pModel == nullptr) {
        return;
    }
    if (IsMarker(strMetadata, kConnectionLostMarker)) {
        pModel->ReportPeerEvent(eMETADATA_EVENT_CONNECTION_LOST);
    } else if (IsMarker(strMetadata, kConnectionRestoreMarker)) {
        pModel->ReportPeerEvent(eMETADATA_EVENT_CONNECTION_RESTORE);
    }
}

// The receiving thread must go on whatever happens below.
void CMetadataModelBase1::ReceiveText(const char* sMetadata, int iMetadataLen)
{
    try {
        if (IsMarker(sMetadata, kConnectionLostMarker)) {
            OnConnectionLost();
            return;
        }
        DistributeMetadata(sMetadata, iMetadataLen);
    } catch (...) {
        MDS_ASSERT_FAIL(PLUGIN_MODEL_BASE_SOURCE);
    }
}

void CMetadataModelBase1::HoldCallbacksForLines()
{
    m_csCallback.Lock();
    m_bCallbacksHeldForLines = true;
}

void CMetadataModelBase1::ReleaseCallbacksForLines()
{
    m_bCallbacksHeldForLines = false;
    m_csCallback.Unlock();
}

void CMetadataModelBase1::ReportPeerEvent(unsigned int uiEventID)
{
    try {
        InvokeEventCallback(uiEventID);
    } catch (...) {
        MDS_ASSERT_FAIL(PLUGIN_MODEL_BASE_SOURCE);
    }
}
