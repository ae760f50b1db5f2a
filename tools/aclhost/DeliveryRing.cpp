#include "aclhost/DeliveryRing.h"

#include <cstring>

CDeliveryRing::CDeliveryRing(std::size_t uiBytes)
    : m_uiBytes(uiBytes / kAlign * kAlign), m_aBytes(new char[uiBytes / kAlign * kAlign])
{
}

// Where the record of uiSize bytes framed at uiAt ends, the ring's end being its start.
std::size_t CDeliveryRing::After(std::size_t uiAt, std::size_t uiSize) const
{
    const std::size_t uiEnd = uiAt + Framed(uiSize);
    return uiEnd == m_uiBytes ? 0 : uiEnd;
}

// The free room is [m_uiWriteAt, released) around the ring, less one frame, so that writing
// never makes the positions equal; a record that does not fit before the ring's end goes to its
// start behind a wrap frame. So does a record that finds the ring empty far from its start: the
// ring then touches only the pages its deepest backlog needed, not all of them as it cycles.
char* CDeliveryRing::Reserve(std::size_t uiSize)
{
    const std::size_t uiNeed = Framed(uiSize);
    const std::size_t uiReleased = m_uiReleasedAt.load();
    std::size_t uiAt = m_uiWriteAt;
    if (uiAt >= uiReleased) {
        const std::size_t uiToEnd = m_uiBytes - uiAt - (uiReleased == 0 ? kAlign : 0);
        const bool bRestart = uiAt == uiReleased && uiAt >= kRestartAfter && uiNeed + kAlign <= uiAt;
        if (bRestart || uiNeed > uiToEnd) {
            if (uiNeed + kAlign > uiReleased) {
                return nullptr;
            }
            const T_FRAME wrap{0, 1};
            std::memcpy(m_aBytes.get() + uiAt, &wrap, sizeof wrap);
            uiAt = 0;
        }
    } else if (uiNeed + kAlign > uiReleased - uiAt) {
        return nullptr;
    }
    m_uiReservedAt = uiAt;
    m_uiReservedSize = uiSize;
    return m_aBytes.get() + uiAt + sizeof(T_FRAME);
}

void CDeliveryRing::Publish()
{
    const T_FRAME frame{static_cast<uint32_t>(m_uiReservedSize), 0};
    std::memcpy(m_aBytes.get() + m_uiReservedAt, &frame, sizeof frame);
    m_uiWriteAt = After(m_uiReservedAt, m_uiReservedSize);
    m_uiPublished.store(m_uiPublished.load(std::memory_order_relaxed) + 1);
}

const char* CDeliveryRing::Front(std::size_t* puiSize)
{
    T_FRAME frame;
    std::memcpy(&frame, m_aBytes.get() + m_uiReadAt, sizeof frame);
    if (frame.uiWrap != 0) {
        m_uiReadAt = 0;
        std::memcpy(&frame, m_aBytes.get(), sizeof frame);
    }
    m_uiFrontAt = m_uiReadAt;
    *puiSize = frame.uiSize;
    return m_aBytes.get() + m_uiReadAt + sizeof(T_FRAME);
}

void CDeliveryRing::Pop()
{
    T_FRAME frame;
    std::memcpy(&frame, m_aBytes.get() + m_uiFrontAt, sizeof frame);
    m_uiReadAt = After(m_uiFrontAt, frame.uiSize);
    ++m_uiPopped;
}
