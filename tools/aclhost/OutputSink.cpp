#include "aclhost/OutputSink.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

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

int64_t NowMillis()
{
    auto tNow = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::milliseconds>(tNow).count();
}

}  // namespace

COutputSink::COutputSink(FILE* pOut, bool bJson, bool bQuiet, bool bDropWhenFull,
                         std::map<unsigned long long, std::string> mapNames)
    : m_fdOut(fileno(pOut)), m_bQuiet(bQuiet), m_bDropWhenFull(bDropWhenFull), m_format(bJson),
      m_mapNames(std::move(mapNames))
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

void COutputSink::PushDelivery(unsigned long long ullDeviceID, unsigned long long ullChID, const char* sLine, int iLen)
{
    if (m_bQuiet) {
        return;
    }
    uint32_t uiLen = sLine && iLen > 0 ? static_cast<uint32_t>(iLen) : 0;
    Push(T_QUEUED_HEAD{NowMillis(), ullDeviceID, ullChID, 0, uiLen, 0}, sLine);
}

void COutputSink::PushEvent(unsigned long long ullDeviceID, unsigned int uiEventID)
{
    Push(T_QUEUED_HEAD{NowMillis(), ullDeviceID, 0, uiEventID, 0, 1}, nullptr);
}

bool COutputSink::IsFull(std::size_t uiLen) const
{
    return m_uiQueuedRecords >= kMaxRecords || m_uiQueuedBytes + uiLen > kMaxQueuedBytes;
}

void COutputSink::Push(const T_QUEUED_HEAD& head, const char* sLine)
{
    {
        std::unique_lock<std::mutex> lock(m_mtxQueue);
        if (!head.uiEvent && !m_bDropWhenFull) {
            m_cvRoom.wait(lock, [this, &head] { return m_bWaitReleased || !IsFull(head.uiLen); });
        }
        if (!head.uiEvent && IsFull(head.uiLen)) {
            ++m_ullDropped;
            return;
        }
        const char* pHead = reinterpret_cast<const char*>(&head);
        m_vQueue.insert(m_vQueue.end(), pHead, pHead + sizeof head);
        m_vQueue.insert(m_vQueue.end(), sLine, sLine + head.uiLen);
        ++m_uiQueuedRecords;
        m_uiQueuedBytes += head.uiLen;
    }
    m_cvQueue.notify_one();
}

unsigned long long COutputSink::GetDropped() const
{
    std::lock_guard<std::mutex> lock(m_mtxQueue);
    return m_ullDropped;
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

// The producers fill one buffer while the writer drains the other; swapping them keeps both
// buffers' memory, so a steady stream allocates nothing.
void COutputSink::WriterLoop()
{
    std::vector<char> vBatch;
    for (;;) {
        bool bStop = false;
        {
            std::unique_lock<std::mutex> lock(m_mtxQueue);
            m_cvQueue.wait(lock, [this] { return m_bStop || m_uiQueuedRecords > 0; });
            vBatch.swap(m_vQueue);
            m_uiQueuedRecords = 0;
            m_uiQueuedBytes = 0;
            bStop = m_bStop;
        }
        m_cvRoom.notify_all();
        bool bEmpty = vBatch.empty();
        WriteBatch(vBatch);
        vBatch.clear();
        if (bStop && bEmpty) {
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_mtxQueue);
        m_bWriterDone = true;
    }
    m_cvWriterDone.notify_all();
}

void COutputSink::WriteBatch(const std::vector<char>& vBatch)
{
    for (std::size_t uiAt = 0; uiAt < vBatch.size();) {
        T_QUEUED_HEAD head;
        std::memcpy(&head, vBatch.data() + uiAt, sizeof head);
        uiAt += sizeof head;
        T_OUTPUT_RECORD record;
        record.bEvent = head.uiEvent != 0;
        record.llMillis = head.llMillis;
        record.ullDeviceID = head.ullDeviceID;
        record.ullChID = head.ullChID;
        record.uiEventID = head.uiEventID;
        record.sLine = vBatch.data() + uiAt;
        record.uiLen = head.uiLen;
        uiAt += head.uiLen;
        AppendRecord(record);
    }
    FlushOut();
}

void COutputSink::AppendRecord(const T_OUTPUT_RECORD& record)
{
    if (m_bOutputLost) {
        LoseOutput(std::string(), record.bEvent ? 0 : 1);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mtxNames);
        auto it = record.bEvent ? m_mapNames.end() : m_mapNames.find(record.ullChID);
        m_format.Append(m_strOut, record, it == m_mapNames.end() ? std::string() : it->second);
    }
    if (!record.bEvent) {
        m_vDeliveryEnds.push_back(m_strOut.size());
    }
    if (m_strOut.size() >= kWriteChunkBytes) {
        FlushOut();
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
