// Internal: CDeliveryRing, the ring of bytes through which one producing thread hands records
// to one consuming thread without a lock.
#ifndef TOOLS_ACLHOST_DELIVERY_RING_H
#define TOOLS_ACLHOST_DELIVERY_RING_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// Records of any size, each behind a small frame, in the order they were published. The producer
// reserves room, writes the record in place and publishes it (one store); the consumer reads the
// records published so far, pops them, and releases their room in one store once it is done with
// them. One producer and one consumer at a time; the counts run on modulo 2^32. The ring never
// fills up completely, so equal positions mean empty: a record larger than half the ring may find
// no room however long it waits.
class CDeliveryRing {
public:
    explicit CDeliveryRing(std::size_t uiBytes);
    CDeliveryRing(const CDeliveryRing&) = delete;
    CDeliveryRing& operator=(const CDeliveryRing&) = delete;

    // Producer: where a record of uiSize bytes goes, or null while the ring has no room for it.
    char* Reserve(std::size_t uiSize);
    // Producer: the record last reserved is written; the consumer may read it from now on.
    void Publish();
    // Any thread: how many records have been published since the ring was made.
    uint32_t Published() const { return m_uiPublished.load(); }

    // Consumer: the oldest published record not yet popped (*puiSize its size); call only while
    // Published() is ahead of Popped().
    const char* Front(std::size_t* puiSize);
    void Pop();
    uint32_t Popped() const { return m_uiPopped; }
    // Consumer: the room of every popped record may be reused.
    void Release() { m_uiReleasedAt.store(m_uiReadAt); }

private:
    struct T_FRAME {
        uint32_t uiSize;  // of the record behind the frame
        uint32_t uiWrap;  // 1: no record here; the next one is at the ring's start
    };
    static constexpr std::size_t kAlign = sizeof(T_FRAME);
    // How far from its start an empty ring begins again at its start.
    static constexpr std::size_t kRestartAfter = 64u << 10;

    static std::size_t Framed(std::size_t uiSize) { return sizeof(T_FRAME) + (uiSize + kAlign - 1) / kAlign * kAlign; }
    std::size_t After(std::size_t uiAt, std::size_t uiSize) const;

    const std::size_t m_uiBytes;
    std::unique_ptr<char[]> m_aBytes;  // left uninitialised: pages are touched only as they are used
    // Producer's side; each side on cache lines of its own.
    alignas(64) std::size_t m_uiWriteAt = 0;
    std::size_t m_uiReservedAt = 0;
    std::size_t m_uiReservedSize = 0;
    std::atomic<uint32_t> m_uiPublished{0};
    // Consumer's side.
    alignas(64) std::size_t m_uiReadAt = 0;
    std::size_t m_uiFrontAt = 0;
    uint32_t m_uiPopped = 0;
    alignas(64) std::atomic<std::size_t> m_uiReleasedAt{0};
};

#endif
