// Internal: CAckStreamTable, what the receiver remembers of each acknowledged stream between its
// connections: whose it is, its incarnation and the highest sequence delivered to the host.
#ifndef METADATA_MODEL_ACLENEL_ACK_STREAM_TABLE_H
#define METADATA_MODEL_ACLENEL_ACK_STREAM_TABLE_H

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <unordered_map>

// One stream's state. Its highest is 0 until its first line under the incarnation is delivered.
struct T_ACK_STREAM {
    std::string strIncarnation;
    uint64_t ullHighest;
};

// How Open found the stream.
enum E_ACK_OPEN {
    eAckOpenKnown,      // the sender's stream under the same incarnation: it goes on
    eAckOpenNew,        // not known (never seen, or forgotten): it starts at 0
    eAckOpenRestarted,  // known under another incarnation: it starts afresh at 0
};

// A stream belongs to its sender (the identity the receiver vouches for: an address, or a
// certificate's names), so one sender's names never reach another's streams. At most
// uiPerSender streams per sender and uiCapacity in all: a sender that opens one more forgets its
// own least recently opened; a full table forgets the least recently opened stream of the
// sender that holds the most. A forgotten stream's sender is answered 0 on its next connection
// and replays its unconfirmed lines once. The table lives in memory only, as long as its model:
// a restart of the host, or a released model, forgets every stream the same way. Used by one
// thread at a time.
class CAckStreamTable {
public:
    static const std::size_t kMaxStreams = 256;
    static const std::size_t kMaxStreamsPerSender = 64;

    explicit CAckStreamTable(std::size_t uiCapacity = kMaxStreams, std::size_t uiPerSender = kMaxStreamsPerSender);

    CAckStreamTable(const CAckStreamTable&) = delete;
    CAckStreamTable& operator=(const CAckStreamTable&) = delete;

    // strSender's stream strName under strIncarnation, as a place that the caller raises as it
    // delivers; *peOpen says how it was found. The place stays valid until the next Open.
    T_ACK_STREAM& Open(const std::string& strSender, const std::string& strName, const std::string& strIncarnation,
                       E_ACK_OPEN* peOpen);
    std::size_t Size() const { return m_uiSize; }
    std::size_t SizeOf(const std::string& strSender) const;

private:
    struct T_ENTRY {
        std::string strName;
        T_ACK_STREAM stream;
    };
    // One sender's streams, the most recently opened first.
    struct T_SENDER {
        std::list<T_ENTRY> lstStreams;
        std::unordered_map<std::string, std::list<T_ENTRY>::iterator> mapByName;
    };

    T_ACK_STREAM& Reopen(T_SENDER& sender, std::list<T_ENTRY>::iterator itEntry, const std::string& strIncarnation,
                         E_ACK_OPEN* peOpen);
    void MakeRoomFor(const std::string& strSender);
    void ForgetOldest(std::map<std::string, T_SENDER>::iterator itSender);

    std::size_t m_uiCapacity;
    std::size_t m_uiPerSender;
    std::size_t m_uiSize;
    std::map<std::string, T_SENDER> m_mapSenders;
};

#endif
