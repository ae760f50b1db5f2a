// Internal: CAckStreamTable, what the receiver remembers of each acknowledged stream between its
// connections: the highest sequence delivered to the host.
#ifndef METADATA_MODEL_ACLENEL_ACK_STREAM_TABLE_H
#define METADATA_MODEL_ACLENEL_ACK_STREAM_TABLE_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <string>
#include <unordered_map>
#include <utility>

// At most uiCapacity streams; opening a new one when full forgets the least recently opened, so
// its sender is answered 0 on its next connection and replays its unconfirmed lines once. The
// table lives in memory only: a restart of the host forgets every stream the same way.
// Used by one thread at a time.
class CAckStreamTable {
public:
    static const std::size_t kMaxStreams = 256;

    explicit CAckStreamTable(std::size_t uiCapacity = kMaxStreams);

    CAckStreamTable(const CAckStreamTable&) = delete;
    CAckStreamTable& operator=(const CAckStreamTable&) = delete;

    // The highest sequence delivered for strName (0 for a stream not known), as a place that the
    // caller raises as it delivers; the place stays valid until the next Open.
    uint64_t& Open(const std::string& strName);
    std::size_t Size() const { return m_lstStreams.size(); }

private:
    using Entry = std::pair<std::string, uint64_t>;

    std::size_t m_uiCapacity;
    std::list<Entry> m_lstStreams;  // the most recently opened first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_mapByName;
};

#endif
