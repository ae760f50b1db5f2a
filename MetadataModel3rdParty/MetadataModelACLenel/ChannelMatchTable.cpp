// The channel match table: its hash, its probe and its build.
#include "MetadataModel3rdParty/MetadataModelACLenel/ChannelMatchTable.h"

#include <cstdint>

namespace {

bool IsSameIdentifiers(const CChannelMatchTable::T_CHANNEL_IDS& first, const CChannelMatchTable::T_CHANNEL_IDS& second)
{
    return first.iPanelID == second.iPanelID && first.iDeviceID == second.iDeviceID;
}

}  // namespace

// The slots start empty, not absent, so a lookup always has a table to probe.
CChannelMatchTable::CChannelMatchTable() : m_vEntries(), m_vSlots(2, kNone) {}

void CChannelMatchTable::Assign(const std::vector<T_CHANNEL_IDS>& vChannels)
{
    m_vEntries.clear();
    for (const T_CHANNEL_IDS& ids : vChannels) {
        m_vEntries.push_back(T_ENTRY{ids, kNone});
    }
    Index();
}

// The slots are at most half full, so the probe always ends at an empty one.
unsigned int CChannelMatchTable::First(int iPanelID, int iDeviceID) const
{
    for (std::size_t uiSlot = Slot(iPanelID, iDeviceID);; uiSlot = NextSlot(uiSlot)) {
        const unsigned int uiEntry = m_vSlots[uiSlot];
        if (uiEntry == kNone) {
            return kNone;
        }
        const T_CHANNEL_IDS& ids = m_vEntries[uiEntry].ids;
        if (ids.iPanelID == iPanelID && ids.iDeviceID == iDeviceID) {
            return uiEntry;
        }
    }
}

unsigned int CChannelMatchTable::Next(unsigned int uiEntry) const
{
    return uiEntry < m_vEntries.size() ? m_vEntries[uiEntry].uiNextSame : kNone;
}

std::size_t CChannelMatchTable::Slot(int iPanelID, int iDeviceID) const
{
    // The low bits index the slots, so every input bit is mixed into them (a 32-bit finalizer).
    std::uint32_t uiHash = static_cast<std::uint32_t>(iPanelID) * 0x9E3779B1u + static_cast<std::uint32_t>(iDeviceID);
    uiHash ^= uiHash >> 16;
    uiHash *= 0x85EBCA6Bu;
    uiHash ^= uiHash >> 13;
    uiHash *= 0xC2B2AE35u;
    uiHash ^= uiHash >> 16;
    return uiHash & (m_vSlots.size() - 1);
}

// Chains the entries of equal identifiers in their order, each chain's first entry in a slot of a
// table at least twice as large as the entries.
void CChannelMatchTable::Index()
{
    std::size_t uiSlots = 2;
    while (uiSlots < 2 * m_vEntries.size()) {
        uiSlots *= 2;
    }
    m_vSlots.assign(uiSlots, kNone);
    // Backwards, so that putting each entry before the chain's earlier head keeps their order.
    for (std::size_t i = m_vEntries.size(); i-- > 0;) {
        T_ENTRY& entry = m_vEntries[i];
        std::size_t uiSlot = Slot(entry.ids.iPanelID, entry.ids.iDeviceID);
        while (m_vSlots[uiSlot] != kNone && !IsSameIdentifiers(m_vEntries[m_vSlots[uiSlot]].ids, entry.ids)) {
            uiSlot = NextSlot(uiSlot);
        }
        entry.uiNextSame = m_vSlots[uiSlot];
        m_vSlots[uiSlot] = static_cast<unsigned int>(i);
    }
}
