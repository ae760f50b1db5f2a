// Internal: aclhost's writer of deliveries and events: a bounded queue drained by its own thread.
#ifndef TOOLS_ACLHOST_COUTPUT_SINK_H
#define TOOLS_ACLHOST_COUTPUT_SINK_H

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// The plug-in calls back on its receiver and worker threads and reads the next line only after
// the callbacks return. Pushing copies the record into a bounded queue; a writer thread formats
// and writes. When the queue is full a delivery waits for room, so the receiver stops reading and
// TCP flow control slows the sender: nothing is lost end to end. With bDropWhenFull, or while
// waiting is released (shutdown, a disconnect the host asked for), such a delivery is dropped and
// counted instead. Events are few and never wait or drop.
class COutputSink {
public:
    static constexpr std::size_t MAX_RECORDS = 65536;
    static constexpr std::size_t MAX_QUEUED_BYTES = 16u << 20;

    // Text lines, or JSON Lines when bJson; mapNames labels channels in the text form.
    COutputSink(FILE* pOut, bool bJson, bool bDropWhenFull, std::map<unsigned long long, std::string> mapNames);
    ~COutputSink();
    COutputSink(const COutputSink&) = delete;
    COutputSink& operator=(const COutputSink&) = delete;

    void Start();
    // Writes what is queued, then ends the writer thread.
    void Stop();
    // Ends every wait for room at once and lets no delivery wait until RestoreWaiting; call it
    // before anything that waits for the plug-in's receiver thread (Disconnect, a shutdown).
    void ReleaseWaiting();
    void RestoreWaiting();
    void SetChannelName(unsigned long long ullChID, const std::string& strName);

    void PushDelivery(unsigned long long ullDeviceID, unsigned long long ullChID, const char* sLine, int iLen);
    void PushEvent(unsigned long long ullDeviceID, unsigned int uiEventID);
    unsigned long long GetDropped() const;

    static const char* EventName(unsigned int uiEventID);

private:
    struct T_OUTPUT_RECORD {
        bool bEvent = false;
        std::chrono::system_clock::time_point tWhen;
        unsigned long long ullDeviceID = 0;
        unsigned long long ullChID = 0;
        unsigned int uiEventID = 0;
        std::string strLine;
    };

    void Push(T_OUTPUT_RECORD&& record);
    void WriterLoop();
    std::string Format(const T_OUTPUT_RECORD& record);
    std::string FormatText(const T_OUTPUT_RECORD& record, const std::string& strTime);
    std::string FormatJson(const T_OUTPUT_RECORD& record, const std::string& strTime) const;

    bool IsFull(const T_OUTPUT_RECORD& record) const;

    FILE* m_pOut;
    bool m_bJson;
    bool m_bDropWhenFull;
    std::mutex m_mtxNames;
    std::map<unsigned long long, std::string> m_mapNames;
    mutable std::mutex m_mtxQueue;
    std::condition_variable m_cvQueue;
    std::condition_variable m_cvRoom;
    bool m_bWaitReleased = false;
    std::deque<T_OUTPUT_RECORD> m_dqRecords;
    std::size_t m_uiQueuedBytes = 0;
    unsigned long long m_ullDropped = 0;
    bool m_bStop = false;
    std::thread m_thWriter;
};

#endif
