// Internal: CChannelMatchTable, the channels of a model by their panel and device identifiers.
// Built whole from a list of channels and then only read; not safe for a build during a read on
// another thread (its owner keeps both on one thread).
#ifndef METADATA_MODEL_ACLENEL_CHANNEL_MATCH_TABLE_H
#define METADATA_MODEL_ACLENEL_CHANNEL_MATCH_TABLE_H

#include <cstddef>
#include <vector>

// An open-addressing hash of (panel, device) to the chain of channels with those identifiers, in
// the order they were given. A line's lookup is one probe of a table at most half full.
class CChannelMatchTable {
public:
    // One matchable channel.
    struct T_CHANNEL_IDS {
        unsigned long long ullChID;
        int iPanelID;
        int iDeviceID;
    };
    static constexpr unsigned int kNone = ~0u;

    CChannelMatchTable();

    // Replaces the whole table with these channels, in this order.
    void Assign(const std::vector<T_CHANNEL_IDS>& vChannels);

    // The first channel entry with these identifiers, or kNone; Next gives the one after it, or
    // kNone at the chain's end. Walk as
    //   for (unsigned int i = table.First(p, d); i != kNone; i = table.Next(i)) ... table.ChannelID(i)
    // Next answers kNone for an entry the table no longer has, so a walk that outlives an Assign
    // ends rather than reads past the table.
    unsigned int First(int iPanelID, int iDeviceID) const;
    unsigned int Next(unsigned int uiEntry) const;
    unsigned long long ChannelID(unsigned int uiEntry) const { return m_vEntries[uiEntry].ids.ullChID; }

private:
    struct T_ENTRY {
        T_CHANNEL_IDS ids;
        unsigned int uiNextSame;  // the next entry with the same identifiers, or kNone
    };

    std::size_t Slot(int iPanelID, int iDeviceID) const;
    std::size_t NextSlot(std::size_t uiSlot) const { return (uiSlot + 1) & (m_vSlots.size() - 1); }
    void Index();

    std::vector<T_ENTRY> m_vEntries;
    std::vector<unsigned int> m_vSlots;  // each the first entry of one chain, or kNone
};

#endif
