/*
 * Pairs a list in order of opening with a map of iterators into it, so finding, refreshing and
 * evicting a stream need no scan.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/AckStreamTable.h"

const std::size_t CAckStreamTable::kMaxStreams;

CAckStreamTable::CAckStreamTable(std::size_t uiCapacity)
    : m_uiCapacity(uiCapacity > 0 ? uiCapacity : 1), m_lstStreams(), m_mapByName()
{
}

uint64_t& CAckStreamTable::Open(const std::string& strName)
{
    auto it = m_mapByName.find(strName);
    if (it != m_mapByName.end()) {
        m_lstStreams.splice(m_lstStreams.begin(), m_lstStreams, it->second);
        return it->second->second;
    }
    if (m_lstStreams.size() >= m_uiCapacity) {
        // The map entry goes first, because its key is read from the list node that pop_back
        // destroys.
        m_mapByName.erase(m_lstStreams.back().first);
        m_lstStreams.pop_back();
    }
    m_lstStreams.emplace_front(strName, 0);
    m_mapByName.emplace(strName, m_lstStreams.begin());
    return m_lstStreams.front().second;
}
