/*
 * Answers the host's queries about what a model supports, holds its identity and enable flag, and
 * passes metadata and events to the registered callbacks. List queries come in pairs: one call
 * gives the count, the next fills an array the host provides. The descriptive lists are read
 * without a lock, so they must be complete before other threads call in and stay unchanged
 * afterwards. Identity, status and enable flag are atomics, the last error is read under the
 * setting lock, and the callback pairs are used under the callback lock.
 */
#include "MetadataModelBase/PluginModelBase.h"

#include <cstring>

#include "MetadataModelBase/MetadataProperty.h"
#include "MetadataModelBase/PluginText.h"
#include "utility/sysutils/common/race_annotations.h"

namespace {

// The first entry whose plug-in ID is strPluginID, or null.
template <typename T>
const T* FindByPluginID(const std::vector<T>& vList, const std::string& strPluginID)
{
    // The result points into the list itself, so it is valid only while the list is not changed.
    for (const T& item : vList) {
        if (item.strPluginID == strPluginID) {
            return &item;
        }
    }
    return nullptr;
}

// Deletes every descriptor of the list; each slot is cleared before its object goes.
void DeleteProperties(std::vector<CMetadataProperty*>& vProperty)
{
    for (CMetadataProperty*& pProperty : vProperty) {
        CMetadataProperty* pDoomed = pProperty;
        pProperty = nullptr;
        delete pDoomed;
    }
}

}  // namespace

// The Init hooks are not called here, because a virtual call made in a base constructor does not
// reach the derived class. Lists and device info stay empty or zero until the concrete constructor
// fills them.
CMetadataModelBase1::CMetadataModelBase1()
    : IPluginModel2(), SysUtils::AprThreadWorker(), m_eCategory(eMETADATA_CATEGORY_UNDEFINE), m_vChannelInfo(),
      m_vParentChildMapList(), m_ullID(0), m_eStatus(eMETADATA_STATUS_DISCONNECT), m_fnPluginCallbackFunc(nullptr),
      m_pPluginCallbackData(nullptr), m_fnEventCallbackFunc(nullptr), m_pEventCallbackData(nullptr), m_csSetting(),
      m_vChannels(), m_uiChannelRevision(1), m_LastError(), m_strConnectFault(), m_vSourceProperty(), m_mapChProperty(),
      m_vFilterProfile(), m_vSupportEvent(), m_MessageQueue(), m_csMessageQueue(), m_ullLastReconnect(0),
      m_bInitialized(false), m_bUninitializing(false), m_bReconnect(false), m_bEnable(false), m_csCallback(),
      m_bConnectRequested(false), m_bAcceptWaiters(false)
{
    std::memset(&m_DeviceInfo, 0, sizeof(m_DeviceInfo));
    // Read without the setting lock by the receiving thread, to tell that nothing changed.
    SYSUTILS_BEGIN_LOCK_FREE(m_uiChannelRevision);
}

CMetadataModelBase1::~CMetadataModelBase1()
{
    // The lists hold plain pointers, which the containers would not delete themselves. Both the
    // source descriptors and those of each channel plug-in ID are owned here.
    DeleteProperties(m_vSourceProperty);
    for (auto& entry : m_mapChProperty) {
        DeleteProperties(entry.second);
    }
    SYSUTILS_END_LOCK_FREE(m_uiChannelRevision);
}

bool CMetadataModelBase1::GetPluginDeviceInfo(TPluginDeviceInfo* pInfo) const
{
    std::memcpy(pInfo, &m_DeviceInfo, sizeof(m_DeviceInfo));
    return true;
}

bool CMetadataModelBase1::GetCategoryType(EPluginCategory* peType) const
{
    *peType = m_eCategory;
    return true;
}

bool CMetadataModelBase1::GetSupportChannelPluginIDSize(unsigned int* puiSize) const
{
    *puiSize = static_cast<unsigned int>(m_vChannelInfo.size());
    return true;
}

bool CMetadataModelBase1::GetSupportChannelPluginID(TPluginID* pChannelPlguinID, unsigned int uiSize) const
{
    // Bounded by the host's array and by the list: with room for 5 and 3 known IDs, slots 3 and 4
    // are left as the host passed them. The other list getters here work the same way.
    for (unsigned int i = 0; i < uiSize && i < m_vChannelInfo.size(); ++i) {
        CopyText(pChannelPlguinID[i].sPluginID, m_vChannelInfo[i].strChPluginID);
    }
    return true;
}

bool CMetadataModelBase1::GetChannelRelationSize(unsigned int* puiSize) const
{
    *puiSize = static_cast<unsigned int>(m_vParentChildMapList.size());
    return true;
}

bool CMetadataModelBase1::GetChannelRelation(TPluginParentChildMapItem* pParentChildMapList,
                                             unsigned int uiSize) const
{
    // Child plug-in IDs are not part of these records; the host gets them for each ID through
    // GetSupportChildPluginID.
    for (unsigned int i = 0; i < uiSize && i < m_vParentChildMapList.size(); ++i) {
        const T_PARENT_CHILD_MAP_ITEM& item = m_vParentChildMapList[i];
        CopyText(pParentChildMapList[i].sPluginID, item.strPluginID);
        CopyText(pParentChildMapList[i].sChannelName, item.strName);
        CopyText(pParentChildMapList[i].sChannelInfo, item.strInfo);
        pParentChildMapList[i].uiMaxNumber = item.uiMaxNumber;
        pParentChildMapList[i].uiMinNumber = item.uiMinNumber;
    }
    return true;
}

bool CMetadataModelBase1::GetSupportChildPluginIDSize(const TPluginID* pChannelPlguinID,
                                                      unsigned int* puiSize) const
{
    // An ID without an entry is answered with size 0 and true, whereas GetSupportChildPluginID
    // returns false for it.
    const std::string strPluginID = ReadText(pChannelPlguinID->sPluginID);
    *puiSize = 0;
    // Every matching entry is visited, so the last one decides.
    for (const T_PARENT_CHILD_MAP_ITEM& item : m_vParentChildMapList) {
        if (item.strPluginID == strPluginID) {
            *puiSize = static_cast<unsigned int>(item.vChildPluginID.size());
        }
    }
    return true;
}

bool CMetadataModelBase1::GetSupportChildPluginID(const TPluginID* pChannelPlguinID, TPluginID* pChildPlguinID,
                                                  unsigned int uiSize) const
{
    const T_PARENT_CHILD_MAP_ITEM* pItem =
        FindByPluginID(m_vParentChildMapList, ReadText(pChannelPlguinID->sPluginID));
    if (pItem == nullptr) {
        return false;
    }
    for (unsigned int i = 0; i < uiSize && i < pItem->vChildPluginID.size(); ++i) {
        CopyText(pChildPlguinID[i].sPluginID, pItem->vChildPluginID[i]);
    }
    return true;
}

bool CMetadataModelBase1::GetDeviceID(unsigned long long* pullID) const
{
    *pullID = m_ullID;
    return true;
}

bool CMetadataModelBase1::SetDeviceID(unsigned long long ullID)
{
    m_ullID = ullID;
    return true;
}

bool CMetadataModelBase1::IsDeviceEnable(bool* pbEnable)
{
    *pbEnable = m_bEnable;
    return true;
}

bool CMetadataModelBase1::SetDeviceEnable(bool bEnable)
{
    m_bEnable = bEnable;
    return true;
}

// A snapshot: the worker may change the status as soon as it has been read.
bool CMetadataModelBase1::GetStatus(EMetadataStatus* pStatus) const
{
    *pStatus = m_eStatus;
    return true;
}

bool CMetadataModelBase1::GetLastErrorMessage(TPluginErrorMsg* pErrorMsg) const
{
    SysUtils::CriticalSectionLock lock(&m_csSetting);
    // One byte of the host's buffer is held back for the terminating zero. Fitting the text first
    // makes it end at an entry or word with a mark, not at whatever byte the buffer happens to
    // end.
    CopyText(pErrorMsg->sErrorMsg, CLastErrorMessage::Fit(m_LastError.Text(), sizeof pErrorMsg->sErrorMsg - 1));
    return true;
}

bool CMetadataModelBase1::RegisterMetadataCallbackFunc(fnPluginCallback fn, void* pData)
{
    // Function and user data change under one lock, so a call never combines a new function with
    // the previous data.
    SysUtils::CriticalSectionLock lock(&m_csCallback);
    m_fnPluginCallbackFunc = fn;
    m_pPluginCallbackData = pData;
    return true;
}

bool CMetadataModelBase1::RegisterEventCallbackFunc(fnPluginEventCallback fn, void* pData)
{
    SysUtils::CriticalSectionLock lock(&m_csCallback);
    m_fnEventCallbackFunc = fn;
    m_pEventCallbackData = pData;
    return true;
}

bool CMetadataModelBase1::GetSupportEventSize(const TPluginID* pPluginID, unsigned int* puiSize) const
{
    *puiSize = 0;
    const T_SUPPORT_EVENT* pEntry = FindByPluginID(m_vSupportEvent, ReadText(pPluginID->sPluginID));
    // The size has already been set to 0, so a host that ignores the false result still reads an
    // empty list.
    if (pEntry == nullptr) {
        return false;
    }
    *puiSize = static_cast<unsigned int>(pEntry->vEventID.size());
    return true;
}

bool CMetadataModelBase1::GetSupportEvent(const TPluginID* pPluginID, TSupportEventID* puiEventList,
                                          unsigned int uiSize) const
{
    const T_SUPPORT_EVENT* pEntry = FindByPluginID(m_vSupportEvent, ReadText(pPluginID->sPluginID));
    if (pEntry == nullptr) {
        return false;
    }
    for (unsigned int i = 0; i < uiSize && i < pEntry->vEventID.size(); ++i) {
        puiEventList[i].uiEventID = pEntry->vEventID[i];
    }
    return true;
}

bool CMetadataModelBase1::IsModelThread() const
{
    // Only the worker is recognised here. A concrete model with a receiving thread of its own has
    // to override this and include that thread, or a waiting call made there would not be noticed.
    return IsOwnThread();
}

// The pair is read for every call: a callback may register another pair for the calls after it.
// The caller holds the callback lock across the host's call, so a registration on another thread
// returns only once the call with the previous pair has finished.
void CMetadataModelBase1::CallMetadataCallback(unsigned long long ullChID, const char* sMetadata, int iMetadataLen)
{
    // Copied before the call so that a callback which registers another pair does not change the
    // one this call is using.
    const fnPluginCallback fn = m_fnPluginCallbackFunc;
    void* const pData = m_pPluginCallbackData;
    if (fn == nullptr || pData == nullptr) {
        return;
    }
    fn(m_ullID, ullChID, sMetadata, iMetadataLen, pData);
}

void CMetadataModelBase1::InvokeEventCallback(unsigned int uiEventID)
{
    // Takes the lock itself, unlike CallMetadataCallback, and keeps it while the host's function
    // runs. The lock is recursive, so the callback may register again from inside.
    SysUtils::CriticalSectionLock lock(&m_csCallback);
    const fnPluginEventCallback fn = m_fnEventCallbackFunc;
    void* const pData = m_pEventCallbackData;
    // Null user data is no reason to skip the call here; it is passed on as it is.
    if (fn == nullptr) {
        return;
    }
    // The device ID is read at the time of the call, so a SetDeviceID shows from the next event
    // on.
    fn(m_ullID, uiEventID, pData);
}
