/*
 * Carries records from the pushing threads to one writer thread, which formats them as text or
 * JSON and writes them to the given stream. Push applies the limits under the queue mutex;
 * WriterLoop takes the whole queue at once and does the slow output without that lock. One
 * condition variable wakes the writer, the other wakes deliveries waiting for room. Start has to
 * run before anything is written, and Stop drains the queue before joining. Channel names have a
 * mutex of their own, so renaming never holds up the queue.
 */
#include "aclhost/COutputSink.h"

#include "aclhost/HostText.h"

#include "MetadataModelBase/IPluginModel.h"

#include <nlohmann/json.hpp>

#include <ctime>
#include <vector>

namespace {

std::string IsoTime(std::chrono::system_clock::time_point tWhen)
{
    auto llMillis = std::chrono::duration_cast<std::chrono::milliseconds>(tWhen.time_since_epoch()).count();
    // Splits milliseconds into whole seconds and a rest: 61007 gives 61 s and 7, printed as
    // 00:01:01.007Z. Without the zero padding the 7 would read as seven tenths.
    std::time_t tSeconds = static_cast<std::time_t>(llMillis / 1000);
    std::tm tmUtc{};
    gmtime_r(&tSeconds, &tmUtc);
    char sTime[40];
    std::size_t uiLen = std::strftime(sTime, sizeof sTime, "%Y-%m-%dT%H:%M:%S", &tmUtc);
    std::snprintf(sTime + uiLen, sizeof sTime - uiLen, ".%03dZ", static_cast<int>(llMillis % 1000));
    return sTime;
}

}  // namespace

COutputSink::COutputSink(FILE* pOut, bool bJson, bool bDropWhenFull,
                         std::map<unsigned long long, std::string> mapNames)
    : m_pOut(pOut), m_bJson(bJson), m_bDropWhenFull(bDropWhenFull), m_mapNames(std::move(mapNames))
{
}

COutputSink::~COutputSink()
{
    Stop();
}

void COutputSink::Start()
{
    m_thWriter = std::thread(&COutputSink::WriterLoop, this);
}

// The flags change under the mutex so that no waiter can miss them between testing its condition
// and going to sleep. Blocked deliveries are released as well, since they could otherwise hold up
// their threads during shutdown.
void COutputSink::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_mtxQueue);
        m_bStop = true;
        m_bWaitReleased = true;
    }
    m_cvRoom.notify_all();
    m_cvQueue.notify_one();
    // False when Start never ran or an earlier Stop has joined, so Stop can be called again, as
    // the destructor does.
    if (m_thWriter.joinable()) {
        m_thWriter.join();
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
    // After Stop the waits stay released: with no writer left to make room, a waiting delivery
    // would never return.
    m_bWaitReleased = m_bStop;
}

void COutputSink::SetChannelName(unsigned long long ullChID, const std::string& strName)
{
    std::lock_guard<std::mutex> lock(m_mtxNames);
    m_mapNames[ullChID] = strName;
}

void COutputSink::PushDelivery(unsigned long long ullDeviceID, unsigned long long ullChID, const char* sLine, int iLen)
{
    T_OUTPUT_RECORD record;
    // Stamped at the push, so time spent in the queue does not shift the reported time.
    record.tWhen = std::chrono::system_clock::now();
    record.ullDeviceID = ullDeviceID;
    record.ullChID = ullChID;
    // A null line or a length of zero or less gives an empty record; a negative length cast to
    // size_t would become a huge one.
    record.strLine.assign(sLine ? sLine : "", sLine && iLen > 0 ? static_cast<std::size_t>(iLen) : 0);
    Push(std::move(record));
}

void COutputSink::PushEvent(unsigned long long ullDeviceID, unsigned int uiEventID)
{
    T_OUTPUT_RECORD record;
    record.bEvent = true;
    record.tWhen = std::chrono::system_clock::now();
    record.ullDeviceID = ullDeviceID;
    record.uiEventID = uiEventID;
    Push(std::move(record));
}

// The caller must hold m_mtxQueue. The byte limit is 16 << 20 = 16777216: with 16777000 bytes
// queued, a line of 216 bytes still fits and one of 217 does not.
bool COutputSink::IsFull(const T_OUTPUT_RECORD& record) const
{
    return m_dqRecords.size() >= MAX_RECORDS || m_uiQueuedBytes + record.strLine.size() > MAX_QUEUED_BYTES;
}

void COutputSink::Push(T_OUTPUT_RECORD&& record)
{
    {
        std::unique_lock<std::mutex> lock(m_mtxQueue);
        if (!record.bEvent && !m_bDropWhenFull) {
            m_cvRoom.wait(lock, [this, &record] { return m_bWaitReleased || !IsFull(record); });
        }
        // The wait also ends on a release, so room is tested again: a released delivery is still
        // queued if it fits and is counted as dropped only if it does not.
        if (!record.bEvent && IsFull(record)) {
            ++m_ullDropped;
            return;
        }
        // Added before the move, after which the size of record.strLine can no longer be relied
        // on. Events have an empty line and add 0.
        m_uiQueuedBytes += record.strLine.size();
        m_dqRecords.push_back(std::move(record));
    }
    m_cvQueue.notify_one();
}

unsigned long long COutputSink::GetDropped() const
{
    std::lock_guard<std::mutex> lock(m_mtxQueue);
    return m_ullDropped;
}

void COutputSink::WriterLoop()
{
    for (;;) {
        std::deque<T_OUTPUT_RECORD> dqBatch;
        bool bStop = false;
        {
            std::unique_lock<std::mutex> lock(m_mtxQueue);
            m_cvQueue.wait(lock, [this] { return m_bStop || !m_dqRecords.empty(); });
            // The swap empties the queue in one step, so the byte count returns to 0 and pushers
            // can refill it while this batch is written. Up to one full queue may therefore exist
            // beside the batch.
            dqBatch.swap(m_dqRecords);
            m_uiQueuedBytes = 0;
            bStop = m_bStop;
        }
        // One swap can make room for several waiting deliveries, so all of them are woken to test
        // again.
        m_cvRoom.notify_all();
        for (const T_OUTPUT_RECORD& record : dqBatch) {
            std::string strOut = Format(record);
            std::fwrite(strOut.data(), 1, strOut.size(), m_pOut);
        }
        std::fflush(m_pOut);
        // Ends only on a round that saw the stop and found nothing queued. After a stop with
        // records left, the batch is written and the next wait returns at once to look for later
        // ones.
        if (bStop && dqBatch.empty()) {
            return;
        }
    }
}

std::string COutputSink::Format(const T_OUTPUT_RECORD& record)
{
    std::string strTime = IsoTime(record.tWhen);
    return m_bJson ? FormatJson(record, strTime) : FormatText(record, strTime);
}

std::string COutputSink::FormatText(const T_OUTPUT_RECORD& record, const std::string& strTime)
{
    std::string strOut = strTime + " device " + std::to_string(record.ullDeviceID);
    if (record.bEvent) {
        return strOut + " event " + std::to_string(record.uiEventID) + " " + EventName(record.uiEventID) + "\n";
    }
    strOut += " channel " + std::to_string(record.ullChID);
    // SetChannelName may change the map from another thread, so the lock is held while the name is
    // looked up and copied.
    std::lock_guard<std::mutex> lock(m_mtxNames);
    auto it = m_mapNames.find(record.ullChID);
    if (it != m_mapNames.end() && !it->second.empty()) {
        strOut += " [" + it->second + "]";
    }
    return strOut + " (" + std::to_string(record.strLine.size()) + " bytes) " + HostText::ToPrintable(record.strLine) +
           "\n";
}

std::string COutputSink::FormatJson(const T_OUTPUT_RECORD& record, const std::string& strTime) const
{
    nlohmann::ordered_json jRecord;
    jRecord["type"] = record.bEvent ? "event" : "delivery";
    jRecord["time"] = strTime;
    jRecord["device_id"] = record.ullDeviceID;
    if (record.bEvent) {
        jRecord["event_id"] = record.uiEventID;
        jRecord["name"] = EventName(record.uiEventID);
        return jRecord.dump() + "\n";
    }
    jRecord["channel_id"] = record.ullChID;
    // Counts the raw bytes in both forms: a 3-byte line sent as base64 has length 3, though its
    // text is 4 characters.
    jRecord["length"] = record.strLine.size();
    // JSON texts are Unicode; a line that is not valid UTF-8 travels as its exact bytes in base64.
    if (HostText::IsValidUtf8(record.strLine)) {
        // The check above has to come first, because dump throws on a string that is not valid
        // UTF-8.
        jRecord["line"] = record.strLine;
    } else {
        jRecord["line_base64"] = HostText::EncodeBase64(record.strLine);
    }
    return jRecord.dump() + "\n";
}

const char* COutputSink::EventName(unsigned int uiEventID)
{
    switch (uiEventID) {
    case eMETADATA_EVENT_CONNECTION_LOST:
        return "CONNECTION_LOST";
    case eMETADATA_EVENT_CONNECTION_RESTORE:
        return "CONNECTION_RESTORE";
    default:
        return "UNKNOWN";
    }
}
