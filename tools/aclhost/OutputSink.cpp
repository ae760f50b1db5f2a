#include "aclhost/OutputSink.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace {

// Writes go out once this much is formatted, or at the end of a batch.
const std::size_t kWriteChunkBytes = 256u << 10;
// How often a writer still blocked after the drain bound is interrupted again.
const std::chrono::milliseconds kInterruptStep(10);
// Interrupts a blocked write(). SIGURG is ignored by default, so a stray one harms no process.
const int kInterruptSignal = SIGURG;

void OnInterrupt(int)
{
}

// Without SA_RESTART, so that the signal ends a blocked write() with EINTR.
void InstallInterruptHandler()
{
    struct sigaction action {};
    action.sa_handler = &OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(kInterruptSignal, &action, nullptr);
}

// The coarse clock (the kernel's last tick, read without a system call) is enough for
// milliseconds in the output, and its conversion divides in 32 bits, not 64.
int64_t NowMillis()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + static_cast<int32_t>(now.tv_nsec) / 1000000;
}

// Room for every delivery the limits let wait, twice over, so that the ring's wrap never keeps a
// delivery within the limits waiting once the writer has taken the rest.
std::size_t RingBytes(std::size_t uiRecords, std::size_t uiBytes, std::size_t uiHead)
{
    return 2 * (uiBytes + uiRecords * (uiHead + 16));
}

}  // namespace

COutputSink::COutputSink(FILE* pOut, bool bJson, bool bQuiet, bool bDropWhenFull,
                         std::map<unsigned long long, std::string> mapNames)
    : m_fdOut(fileno(pOut)), m_bQuiet(bQuiet), m_bDropWhenFull(bDropWhenFull), m_format(bJson),
      m_mapNames(std::move(mapNames)), m_ring(RingBytes(kMaxRecords, kMaxQueuedBytes, sizeof(T_QUEUED_HEAD)))
{
    // Everything goes out through the descriptor from now on.
    std::fflush(pOut);
}

COutputSink::~COutputSink()
{
    Stop();
}

void COutputSink::Start()
{
    InstallInterruptHandler();
    m_thWriter = std::thread(&COutputSink::WriterLoop, this);
}

void COutputSink::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mtxQueue);
        m_bStop = true;
        m_bWaitReleased = true;
    }
    m_cvRoom.notify_all();
    m_cvQueue.notify_one();
    if (!m_thWriter.joinable()) {
        return;
    }
    {
        std::unique_lock<std::mutex> lock(m_mtxQueue);
        if (!m_cvWriterDone.wait_for(lock, kStopDrainBound, [this] { return m_bWriterDone; })) {
            m_bAbandon = true;
        }
    }
    InterruptWriterUntilDone();
    m_thWriter.join();
}

// A signal sent just before the writer enters write() would be missed, so it is sent again
// until the writer has finished.
void COutputSink::InterruptWriterUntilDone()
{
    std::unique_lock<std::mutex> lock(m_mtxQueue);
    while (m_bAbandon && !m_bWriterDone) {
        pthread_kill(m_thWriter.native_handle(), kInterruptSignal);
        m_cvWriterDone.wait_for(lock, kInterruptStep, [this] { return m_bWriterDone; });
    }
}

void COutputSink::ReleaseWaiting()
{
    {
        std::lock_guard<std::mutex> lock(m_mtxQueue);
        m_bWaitReleased = true;
    }
    m_cvRoom.notify_all();
}

void COutputSink::RestoreWaiting()
{
    std::lock_guard<std::mutex> lock(m_mtxQueue);
    m_bWaitReleased = m_bStop;
}

void COutputSink::SetChannelName(unsigned long long ullChID, const std::string& strName)
{
    std::lock_guard<std::mutex> lock(m_mtxNames);
    m_mapNames[ullChID] = strName;
}

// The delivering thread writes the record in place and publishes it with one store.
void COutputSink::PushDelivery(unsigned long long ullDeviceID, unsigned long long ullChID, const char* sLine, int iLen)
{
    if (m_bQuiet) {
        return;
    }
    const std::size_t uiLen = sLine && iLen > 0 ? static_cast<std::size_t>(iLen) : 0;
    char* pRecord = ReserveOrWait(uiLen);
    if (pRecord == nullptr) {
        m_ullDropped.fetch_add(1);
        return;
    }
    const T_QUEUED_HEAD head{NowMillis(), ullDeviceID, ullChID};
    std::memcpy(pRecord, &head, sizeof head);
    if (uiLen > 0) {
        std::memcpy(pRecord + sizeof head, sLine, uiLen);
    }
    m_uiQueuedBytes += static_cast<uint32_t>(uiLen);
    m_ring.Publish();
    WakeWriter();
}

void COutputSink::PushEvent(unsigned long long ullDeviceID, unsigned int uiEventID)
{
    {
        std::lock_guard<std::mutex> lock(m_mtxQueue);
        m_vEvents.push_back(T_QUEUED_EVENT{m_ring.Published(), NowMillis(), ullDeviceID, uiEventID});
    }
    m_cvQueue.notify_one();
}

// Delivering thread. The counts run on modulo 2^32; what waits is far less.
bool COutputSink::HasRoom(std::size_t uiLen) const
{
    const uint32_t uiWaiting = m_ring.Published() - m_uiTakenRecords.load();
    const uint32_t uiWaitingBytes = m_uiQueuedBytes - m_uiTakenBytes.load();
    return uiWaiting < kMaxRecords && uiWaitingBytes + uiLen <= kMaxQueuedBytes;
}

// Where the delivery goes, or null when it is dropped: the queue is full and waiting is not
// allowed, or released while it waited. The writer notifies only while a delivery waits.
char* COutputSink::ReserveOrWait(std::size_t uiLen)
{
    const std::size_t uiSize = sizeof(T_QUEUED_HEAD) + uiLen;
    char* pRecord = HasRoom(uiLen) ? m_ring.Reserve(uiSize) : nullptr;
    if (pRecord != nullptr || m_bDropWhenFull) {
        return pRecord;
    }
    std::unique_lock<std::mutex> lock(m_mtxQueue);
    m_bDeliveryWaits = true;
    m_cvRoom.wait(lock, [&] {
        pRecord = HasRoom(uiLen) ? m_ring.Reserve(uiSize) : nullptr;
        return pRecord != nullptr || m_bWaitReleased;
    });
    m_bDeliveryWaits = false;
    return pRecord;
}

// The writer says it sleeps, under the lock, before it looks at the ring a last time; the
// delivering thread publishes before it looks at that flag. Either the writer sees the delivery,
// or the delivering thread sees it asleep and wakes it through the lock.
void COutputSink::WakeWriter()
{
    if (!m_bWriterAsleep.load()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mtxQueue);
    }
    m_cvQueue.notify_one();
}

unsigned long long COutputSink::GetDropped() const
{
    return m_ullDropped.load();
}

unsigned long long COutputSink::GetUnwritten() const
{
    std::lock_guard<std::mutex> lock(m_mtxQueue);
    return m_ullUnwritten;
}

std::string COutputSink::GetOutputFault() const
{
    std::lock_guard<std::mutex> lock(m_mtxQueue);
    return m_strOutputFault;
}

// Each wake takes every event and every delivery there is, formats them in order and writes
// them out; the loop ends on a stop once nothing is left.
void COutputSink::WriterLoop()
{
    std::vector<T_QUEUED_EVENT> vEvents;
    for (;;) {
        bool bStop = false;
        {
            std::unique_lock<std::mutex> lock(m_mtxQueue);
            m_bWriterAsleep = true;
            m_cvQueue.wait(lock,
                           [this] { return m_bStop || !m_vEvents.empty() || m_ring.Published() != m_ring.Popped(); });
            m_bWriterAsleep = false;
            vEvents.swap(m_vEvents);
            bStop = m_bStop;
        }
        const bool bTook = DrainQueue(vEvents);
        vEvents.clear();
        if (bStop && !bTook) {
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mtxQueue);
        m_bWriterDone = true;
    }
    m_cvWriterDone.notify_all();
}

// Every event was queued after the deliveries its count names, and before the deliveries
// published by now were counted: all of them are written by the end. A delivery's room is
// freed once it is formatted, before the write, which may block.
bool COutputSink::DrainQueue(std::vector<T_QUEUED_EVENT>& vEvents)
{
    const uint32_t uiPublished = m_ring.Published();
    const bool bTook = !vEvents.empty() || uiPublished != m_ring.Popped();
    std::size_t uiNextEvent = 0;
    std::unique_lock<std::mutex> names(m_mtxNames);
    while (m_ring.Popped() != uiPublished) {
        WriteEventsUpTo(vEvents, uiNextEvent, m_ring.Popped());
        std::size_t uiSize = 0;
        const char* pRecord = m_ring.Front(&uiSize);
        T_QUEUED_HEAD head;
        std::memcpy(&head, pRecord, sizeof head);
        T_OUTPUT_RECORD record;
        record.llMillis = head.llMillis;
        record.ullDeviceID = head.ullDeviceID;
        record.ullChID = head.ullChID;
        record.sLine = pRecord + sizeof head;
        record.uiLen = uiSize - sizeof head;
        AppendRecord(record);
        m_ring.Pop();
        m_uiTakenLineBytes += static_cast<uint32_t>(record.uiLen);
        if (m_strOut.size() >= kWriteChunkBytes) {
            names.unlock();
            FreeTakenRoom();
            FlushOut();
            names.lock();
        }
    }
    WriteEventsUpTo(vEvents, uiNextEvent, uiPublished);
    names.unlock();
    FreeTakenRoom();
    FlushOut();
    return bTook;
}

void COutputSink::WriteEventsUpTo(std::vector<T_QUEUED_EVENT>& vEvents, std::size_t& uiNext, uint32_t uiDelivered)
{
    for (; uiNext < vEvents.size() && static_cast<int32_t>(vEvents[uiNext].uiAfter - uiDelivered) <= 0; ++uiNext) {
        T_OUTPUT_RECORD record;
        record.bEvent = true;
        record.llMillis = vEvents[uiNext].llMillis;
        record.ullDeviceID = vEvents[uiNext].ullDeviceID;
        record.uiEventID = vEvents[uiNext].uiEventID;
        AppendRecord(record);
    }
}

// The writer stores what it has taken before it looks for a waiting delivery, which says it
// waits before it looks at the room: one of them sees the other.
void COutputSink::FreeTakenRoom()
{
    m_ring.Release();
    m_uiTakenBytes = m_uiTakenLineBytes;
    m_uiTakenRecords = m_ring.Popped();
    if (!m_bDeliveryWaits.load()) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mtxQueue);
    }
    m_cvRoom.notify_all();
}

void COutputSink::AppendRecord(const T_OUTPUT_RECORD& record)
{
    if (m_bOutputLost) {
        LoseOutput(std::string(), record.bEvent ? 0 : 1);
        return;
    }
    static const std::string s_strNoName;
    auto it = record.bEvent ? m_mapNames.end() : m_mapNames.find(record.ullChID);
    m_format.Append(m_strOut, record, it == m_mapNames.end() ? s_strNoName : it->second);
    if (!record.bEvent) {
        m_vDeliveryEnds.push_back(m_strOut.size());
    }
}

void COutputSink::FlushOut()
{
    std::size_t uiDone = 0;
    int iError = 0;
    while (uiDone < m_strOut.size() && !m_bAbandon) {
        ssize_t iWritten = write(m_fdOut, m_strOut.data() + uiDone, m_strOut.size() - uiDone);
        if (iWritten > 0) {
            uiDone += static_cast<std::size_t>(iWritten);
            continue;
        }
        iError = iWritten < 0 ? errno : EIO;
        if (iError != EINTR) {
            break;
        }
    }
    if (uiDone < m_strOut.size()) {
        unsigned long long ullLeft = 0;
        for (std::size_t uiEnd : m_vDeliveryEnds) {
            ullLeft += uiEnd > uiDone ? 1 : 0;
        }
        LoseOutput(m_bAbandon ? "still blocked " + std::to_string(kStopDrainBound.count() / 1000) +
                                    " s after the stop"
                              : std::strerror(iError),
                   ullLeft);
    }
    m_strOut.clear();
    m_vDeliveryEnds.clear();
}

// Once the output is lost the writer still empties the queue, so that no delivery waits for
// room that never comes; it counts what it cannot write.
void COutputSink::LoseOutput(const std::string& strFault, unsigned long long ullDeliveries)
{
    m_bOutputLost = true;
    std::lock_guard<std::mutex> lock(m_mtxQueue);
    m_ullUnwritten += ullDeliveries;
    if (m_strOutputFault.empty()) {
        m_strOutputFault = strFault;
    }
}
