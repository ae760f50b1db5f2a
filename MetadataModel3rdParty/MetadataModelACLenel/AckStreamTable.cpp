/*
 * Keeps a bounded record of acknowledged streams, found by sender and then by name. Open resumes a
 * known stream through Reopen, or lets MakeRoomFor drop one before it inserts. Each sender's map
 * points into its list and m_uiSize counts the entries of every list, so inserting and
 * ForgetOldest change all three together.
 */
#include "MetadataModel3rdParty/MetadataModelACLenel/AckStreamTable.h"


const std::size_t CAckStreamTable::kMaxStreams;
const std::size_t CAckStreamTable::kMaxStreamsPerSender;

CAckStreamTable::CAckStreamTable(std::size_t uiCapacity, std::size_t uiPerSender)
    : m_uiCapacity(uiCapacity > 0 ? uiCapacity : 1), m_uiPerSender(uiPerSender > 0 ? uiPerSender : 1), m_uiSize(0),
      m_mapSenders()
{
}

T_ACK_STREAM& CAckStreamTable::Open(const std::string& strSender, const std::string& strName,
                                    const std::string& strIncarnation, E_ACK_OPEN* peOpen)
{
    auto itSender = m_mapSenders.find(strSender);
    if (itSender != m_mapSenders.end()) {
        auto itName = itSender->second.mapByName.find(strName);
        if (itName != itSender->second.mapByName.end()) {
            return Reopen(itSender->second, itName->second, strIncarnation, peOpen);
        }
    }
    // Must precede the reference below: with a per-sender limit of 1, ForgetOldest erases this
    // very sender, and operator[] then makes it anew.
    MakeRoomFor(strSender);
    T_SENDER& sender = m_mapSenders[strSender];
    sender.lstStreams.push_front(T_ENTRY{strName, T_ACK_STREAM{strIncarnation, 0}});
    sender.mapByName.emplace(strName, sender.lstStreams.begin());
    ++m_uiSize;
    *peOpen = eAckOpenNew;
    return sender.lstStreams.front().stream;
}

// A new incarnation is the sender's state made anew: nothing it sends is the old one's replay.
T_ACK_STREAM& CAckStreamTable::Reopen(T_SENDER& sender, std::list<T_ENTRY>::iterator itEntry,
                                      const std::string& strIncarnation, E_ACK_OPEN* peOpen)
{
    // Splicing relinks the node without copying it, so the iterator kept in mapByName stays valid.
    sender.lstStreams.splice(sender.lstStreams.begin(), sender.lstStreams, itEntry);
    T_ACK_STREAM& stream = itEntry->stream;
    *peOpen = stream.strIncarnation == strIncarnation ? eAckOpenKnown : eAckOpenRestarted;
    if (*peOpen == eAckOpenRestarted) {
        stream = T_ACK_STREAM{strIncarnation, 0};
    }
    return stream;
}

void CAckStreamTable::MakeRoomFor(const std::string& strSender)
{
    auto itOwn = m_mapSenders.find(strSender);
    if (itOwn != m_mapSenders.end() && itOwn->second.lstStreams.size() >= m_uiPerSender) {
        // Dropping one of the sender's own streams also frees a place in the whole table, so the
        // total needs no check.
        ForgetOldest(itOwn);
        return;
    }
    if (m_uiSize < m_uiCapacity) {
        return;
    }
    auto itLargest = m_mapSenders.begin();
    for (auto it = m_mapSenders.begin(); it != m_mapSenders.end(); ++it) {
        // Strictly greater, so a tie goes to the first sender in key order: of "a" and "b" with 3
        // streams each, "a" loses one.
        if (it->second.lstStreams.size() > itLargest->second.lstStreams.size()) {
            itLargest = it;
        }
    }
    ForgetOldest(itLargest);
}

void CAckStreamTable::ForgetOldest(std::map<std::string, T_SENDER>::iterator itSender)
{
    T_SENDER& sender = itSender->second;
    // The name is read from the entry that pop_back destroys, so the map goes first.
    sender.mapByName.erase(sender.lstStreams.back().strName);
    sender.lstStreams.pop_back();
    --m_uiSize;
    if (sender.lstStreams.empty()) {
        m_mapSenders.erase(itSender);
    }
}

std::size_t CAckStreamTable::SizeOf(const std::string& strSender) const
{
    const auto it = m_mapSenders.find(strSender);
    return it == m_mapSenders.end() ? 0 : it->second.lstStreams.size();
}
