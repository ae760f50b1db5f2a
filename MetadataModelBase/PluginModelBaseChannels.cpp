// The channel registry: the host's channels as a tree of CMetadataChannel records.
#include <cstdio>
#include <string>
#include <vector>

#include "MetadataModelBase/MetadataProperty.h"
#include "MetadataModelBase/PluginModelBase.h"
#include "MetadataModelBase/PluginText.h"

using SysUtils::CriticalSectionLock;

bool CMetadataModelBase1::CanAddNewChannel(unsigned int uiNodeNum, const TPluginID* pChildPluginID)
{
    // The relation is fixed after construction, so no lock is needed.
    const std::string strPluginID = ReadText(pChildPluginID->sPluginID);
    // An ID that is not in the relation keeps the limit 0, so only uiNodeNum 0 is accepted for it.
    unsigned int uiLimit = 0;
    for (const T_PARENT_CHILD_MAP_ITEM& item : m_vParentChildMapList) {
        if (item.strPluginID == strPluginID) {
            uiLimit = item.uiMaxNumber;
            break;
        }
    }
    // The limit is inclusive: with uiMaxNumber 4, a uiNodeNum of 4 passes and 5 does not. It
    // therefore works as a cap only if uiNodeNum already counts the channel to be added.
    // AddChannel does not make this check, so the host has to ask first.
    return uiNodeNum <= uiLimit;
}

bool CMetadataModelBase1::AddChannel(unsigned long long ullParentID, unsigned long long ullChID,
                                     const TPluginID* pChPluginID)
{
    // Held to the end because pList points into the channel tree, which another host thread could
    // otherwise change between the lookup and the insertion.
    CriticalSectionLock lock(&m_csSetting);
    std::vector<CMetadataChannel>* pList = ResolveParentList(ullParentID);
    if (pList == nullptr) {
        return false;
    }
    // Only siblings are compared; the same ID under another parent is accepted.
    for (const CMetadataChannel& channel : *pList) {
        if (channel.GetChannelDeviceID() == ullChID) {
            std::printf("[MDS Channel] CID: [%llX] already exists\n", ullChID);
            std::fflush(stdout);
            // Repeating an add counts as success, but the existing record keeps its plug-in ID and
            // settings, and the revision does not move.
            return true;
        }
    }

    CMetadataChannel channel;
    channel.SetChannelDeviceID(ullChID);
    channel.SetChannelEnable(true);
    // An empty plug-in ID is refused (and reported) by the record; the channel is added all the same.
    channel.SetChannelPluginID(ReadText(pChPluginID->sPluginID));
    std::vector<T_METADATA_CONFIG> vDefault;
    // Looks up the defaults by the ID the record actually holds, not by the one the host passed.
    GetDefaultChannelConfig(channel.GetChannelPluginID(), vDefault);
    channel.SetChannelConfigList(vDefault);
    // May move the siblings in memory, so a channel pointer obtained from this list earlier must
    // not be used afterwards.
    pList->push_back(channel);
    ++m_uiChannelRevision;

    // IDs are printed in hexadecimal: channel 255 appears as FF.
    std::printf("[MDS Channel]:[%llX] CID: [%llX] Size:[%u]\n", ullParentID, ullChID,
                static_cast<unsigned int>(pList->size()));
    std::fflush(stdout);
    return true;
}

bool CMetadataModelBase1::DeleteChannel(unsigned long long ullParentID, unsigned long long ullChID)
{
    CriticalSectionLock lock(&m_csSetting);
    std::vector<CMetadataChannel>* pList = ResolveParentList(ullParentID);
    if (pList == nullptr) {
        return false;
    }
    for (std::vector<CMetadataChannel>::iterator it = pList->begin(); it != pList->end(); ++it) {
        if (it->GetChannelDeviceID() == ullChID) {
            // The channels below this one can no longer be reached either, since lookups go
            // through their parent. Later siblings move down one index, so index 3 becomes 2. The
            // iterator is invalid after the erase, hence the immediate return; if siblings share
            // the ID, only the first goes.
            pList->erase(it);
            ++m_uiChannelRevision;
            return true;
        }
    }
    return false;
}

bool CMetadataModelBase1::GetChannelCount(unsigned long long ullParentID, unsigned int* puiCount)
{
    CriticalSectionLock lock(&m_csSetting);
    // Counts direct children only; grandchildren need a query with their own parent's ID.
    const std::vector<CMetadataChannel>* pList = ResolveParentList(ullParentID);
    if (pList == nullptr) {
        *puiCount = 0;
        return false;
    }
    *puiCount = static_cast<unsigned int>(pList->size());
    return true;
}

bool CMetadataModelBase1::GetChannelIndex(unsigned long long ullParentID, unsigned long long ullChID,
                                          unsigned int* puiIdx)
{
    CriticalSectionLock lock(&m_csSetting);
    const std::vector<CMetadataChannel>* pList = ResolveParentList(ullParentID);
    if (pList == nullptr) {
        return false;
    }
    for (std::size_t i = 0; i < pList->size(); ++i) {
        if ((*pList)[i].GetChannelDeviceID() == ullChID) {
            *puiIdx = static_cast<unsigned int>(i);
            return true;
        }
    }
    // On failure *puiIdx keeps the host's value, unlike GetChannelCount, which writes 0.
    return false;
}

bool CMetadataModelBase1::GetChannelID(unsigned long long ullParentID, unsigned int uiChIdx,
                                       unsigned long long* pullChID)
{
    CriticalSectionLock lock(&m_csSetting);
    const std::vector<CMetadataChannel>* pList = ResolveParentList(ullParentID);
    // The null test must come first, as the size is read through pList. With three channels,
    // indexes 0 to 2 are valid.
    if (pList == nullptr || uiChIdx >= pList->size()) {
        return false;
    }
    *pullChID = (*pList)[uiChIdx].GetChannelDeviceID();
    return true;
}

bool CMetadataModelBase1::SetChannelID(unsigned long long ullParentID, unsigned int uiChIdx,
                                       unsigned long long ullChID)
{
    CriticalSectionLock lock(&m_csSetting);
    std::vector<CMetadataChannel>* pList = ResolveParentList(ullParentID);
    if (pList == nullptr || uiChIdx >= pList->size()) {
        return false;
    }
    // The host owns the numbering; a renumbered channel may share its ID with a sibling.
    (*pList)[uiChIdx].SetChannelDeviceID(ullChID);
    // Children stay attached to the renumbered record, so the host now has to name the new ID as
    // their parent.
    ++m_uiChannelRevision;
    return true;
}

bool CMetadataModelBase1::GetChannelPluginID(unsigned long long ullChID, TPluginID* pPluginID)
{
    CriticalSectionLock lock(&m_csSetting);
    CMetadataChannel channel;
    if (!FindMetadataChannel(ullChID, channel)) {
        return false;
    }
    CopyText(pPluginID->sPluginID, channel.GetChannelPluginID());
    return true;
}

bool CMetadataModelBase1::SetChannelPluginID(unsigned long long ullChID, const TPluginID* pPluginID)
{
    CriticalSectionLock lock(&m_csSetting);
    // Changes the ID alone: the defaults of the new plug-in ID are not loaded here as they are in
    // AddChannel.
    return FindAndSetChannelPluginID(ullChID, ReadText(pPluginID->sPluginID));
}

bool CMetadataModelBase1::IsChannelEnable(unsigned long long ullChID, bool* pbEnable)
{
    CriticalSectionLock lock(&m_csSetting);
    CMetadataChannel channel;
    if (!FindMetadataChannel(ullChID, channel)) {
        return false;
    }
    channel.GetChannelEnable(*pbEnable);
    return true;
}

bool CMetadataModelBase1::SetChannelEnable(unsigned long long ullChID, bool bEnable)
{
    CriticalSectionLock lock(&m_csSetting);
    // Neither this nor the helper advances m_uiChannelRevision, so whatever a model keeps until
    // the revision changes must not depend on the enable flag.
    return FindAndSetChannelEnable(ullChID, bEnable);
}

bool CMetadataModelBase1::GetDefaultChannelConfig(const std::string& strPluginID,
                                                  std::vector<T_METADATA_CONFIG>& vPropertySetting)
{
    // operator[] on purpose: a plug-in ID without descriptors gets an empty entry, which the
    // channel property page then lists.
    for (const CMetadataProperty* pProperty : m_mapChProperty[strPluginID]) {
        // Settings are appended in descriptor order and the vector is not cleared, so the caller
        // passes an empty one. The setting lock is needed even though this looks like a read,
        // since the lookup may insert into the map.
        T_METADATA_CONFIG setting;
        pProperty->GetPropertySetting(setting);
        vPropertySetting.push_back(setting);
    }
    return true;
}

std::vector<CMetadataChannel>* CMetadataModelBase1::ResolveParentList(unsigned long long ullParentID)
{
    // Tested before the tree is searched, so the device ID takes precedence: with device ID 1,
    // parent 1 means the top-level list even if some channel is also numbered 1.
    if (ullParentID == m_ullID.load()) {
        return &m_vChannels;
    }
    CMetadataChannel* pParent = FindChannelInTree(m_vChannels, ullParentID);
    // The result points into the tree and is valid only while the caller holds the setting lock
    // and no list on the way to it changes. Null means an unknown parent, which the callers answer
    // with false.
    return pParent ? &pParent->GetChildChannel() : nullptr;
}

CMetadataChannel* CMetadataModelBase1::FindChannelInTree(std::vector<CMetadataChannel>& vList,
                                                         unsigned long long ullChID)
{
    // Depth first, pre-order: a channel's whole subtree comes before its next sibling.
    for (CMetadataChannel& channel : vList) {
        // IDs may repeat across the tree, and the first in visiting order wins. With top-level
        // channels 1 and 5, where 1 has a child 5, a search for 5 returns the child.
        if (channel.GetChannelDeviceID() == ullChID) {
            return &channel;
        }
        CMetadataChannel* pFound = FindChannelInTree(channel.GetChildChannel(), ullChID);
        if (pFound != nullptr) {
            return pFound;
        }
    }
    return nullptr;
}

bool CMetadataModelBase1::FindMetadataChannel(unsigned long long ullChID, CMetadataChannel& channel)
{
    const CMetadataChannel* pFound = FindChannelInTree(m_vChannels, ullChID);
    if (pFound == nullptr) {
        return false;
    }
    // Hands out a copy, so changes made to it do not reach the registry; the FindAndSet methods
    // work on the record itself. If nothing was found, the caller's object is left as it was.
    channel = *pFound;
    return true;
}

bool CMetadataModelBase1::FindAndSetChannelPluginID(unsigned long long ullChID, const std::string& strPluginID)
{
    CMetadataChannel* pFound = FindChannelInTree(m_vChannels, ullChID);
    if (pFound == nullptr) {
        return false;
    }
    // The record refuses an empty ID and reports it; the channel was found, so this succeeds.
    pFound->SetChannelPluginID(strPluginID);
    return true;
}

bool CMetadataModelBase1::FindAndSetChannelEnable(unsigned long long ullChID, bool bEnable)
{
    CMetadataChannel* pFound = FindChannelInTree(m_vChannels, ullChID);
    if (pFound == nullptr) {
        return false;
    }
    pFound->SetChannelEnable(bEnable);
    return true;
}
