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
// the callbacks return, so a callback must not wait for a slow terminal or pipe. Pushing copies
// the record into a bounded queue and returns; a writer thread formats and writes. When the
// queue is full a delivery is dropped and counted; events are few and never dropped.
class COutputSink {
public:
    static constexpr std::size_t MAX_RECORDS = 65536;
    static constexpr std::size_t MAX_QUEUED_BYTES = 16u << 20;

    // Text lines, or JSON Lines when bJson; mapNames labels channels in the text form.
    COutputSink(FILE* pOut, bool bJson, std::map<unsigned long long, std::string> mapNames);
    ~COutputSink();
    COutputSink(const COutputSink&) = delete;
    COutputSink& operator=(const COutputSink&) = delete;

    void Start();
    // Writes what is queued, then ends the writer thread.
    void Stop();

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
    std::string Format(const T_OUTPUT_RECORD& record) const;
    std::string FormatText(const T_OUTPUT_RECORD& record, const std::string& strTime) const;
    std::string FormatJson(const T_OUTPUT_RECORD& record, const std::string& strTime) const;

    FILE* m_pOut;
    bool m_bJson;
    std::map<unsigned long long, std::string> m_mapNames;
    mutable std::mutex m_mtxQueue;
    std::condition_variable m_cvQueue;
    std::deque<T_OUTPUT_RECORD> m_dqRecords;
    std::size_t m_uiQueuedBytes = 0;
    unsigned long long m_ullDropped = 0;
    bool m_bStop = false;
    std::thread m_thWriter;
};

#endif
