// Internal: aclhost's writer of deliveries and events: a bounded queue drained by its own thread.
#ifndef TOOLS_ACLHOST_OUTPUT_SINK_H
#define TOOLS_ACLHOST_OUTPUT_SINK_H

#include "aclhost/DeliveryRing.h"
#include "aclhost/OutputFormat.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The plug-in calls back on its receiver and worker threads and reads the next line only after
// the callbacks return. A delivery is copied into a ring that the writer thread reads without a
// lock (the metadata callback comes on one thread, the receiver's); the writer is woken, with one
// lock and one notify, only when it has gone to sleep, and takes everything there is at once,
// formats it into one buffer and writes it in large writes. Events, which come on either thread,
// go beside the ring with the number of deliveries before them, so they are written in their
// place. When the queue is full a delivery waits for room, so the receiver stops reading and TCP
// flow control slows the sender: nothing is lost end to end. With bDropWhenFull, or while waiting
// is released (shutdown, a disconnect the host asked for), such a delivery is dropped and counted
// instead. Events are few and never wait or drop. An output that fails (its reader gone) or that
// takes nothing for kStopDrainBound after Stop is given up: what it did not take is counted.
class COutputSink {
public:
    static constexpr std::size_t kMaxRecords = 65536;
    static constexpr std::size_t kMaxQueuedBytes = 16u << 20;
    static constexpr std::chrono::milliseconds kStopDrainBound{2000};

    // Text lines, or JSON Lines when bJson; with bQuiet deliveries are not written, only events.
    // mapNames labels channels in the text form.
    COutputSink(FILE* pOut, bool bJson, bool bQuiet, bool bDropWhenFull,
                std::map<unsigned long long, std::string> mapNames);
    ~COutputSink();
    COutputSink(const COutputSink&) = delete;
    COutputSink& operator=(const COutputSink&) = delete;

    void Start();
    // Writes what is queued, then ends the writer thread. Returns within about kStopDrainBound
    // whatever the output does: a write still blocked then is interrupted and given up.
    void Stop();
    // Ends every wait for room at once and lets no delivery wait until RestoreWaiting; call it
    // before anything that waits for the plug-in's receiver thread (Disconnect, a shutdown).
    void ReleaseWaiting();
    void RestoreWaiting();
    void SetChannelName(unsigned long long ullChID, const std::string& strName);

    void PushDelivery(unsigned long long ullDeviceID, unsigned long long ullChID, const char* sLine, int iLen);
    void PushEvent(unsigned long long ullDeviceID, unsigned int uiEventID);
    unsigned long long GetDropped() const;
    // Deliveries queued but never written in full, and why (empty while there are none).
    unsigned long long GetUnwritten() const;
    std::string GetOutputFault() const;

private:
    // What precedes a record's line bytes in the queue.
    struct T_QUEUED_HEAD {
        int64_t llMillis;
        unsigned long long ullDeviceID;
        unsigned long long ullChID;
    };
    // An event and the number of deliveries queued before it.
    struct T_QUEUED_EVENT {
        uint32_t uiAfter;
        int64_t llMillis;
        unsigned long long ullDeviceID;
        unsigned int uiEventID;
    };

    bool HasRoom(std::size_t uiLen) const;
    char* ReserveOrWait(std::size_t uiLen);
    void WakeWriter();
    void WriterLoop();
    bool DrainQueue(std::vector<T_QUEUED_EVENT>& vEvents);
    void WriteEventsUpTo(std::vector<T_QUEUED_EVENT>& vEvents, std::size_t& uiNext, uint32_t uiDelivered);
    void FreeTakenRoom();
    void AppendRecord(const T_OUTPUT_RECORD& record);  // with m_mtxNames held
    void FlushOut();
    void LoseOutput(const std::string& strFault, unsigned long long ullDeliveries);
    void InterruptWriterUntilDone();

    int m_fdOut;
    bool m_bQuiet;
    bool m_bDropWhenFull;
    COutputFormat m_format;  // writer thread only, as are the three below
    std::string m_strOut;
    std::vector<std::size_t> m_vDeliveryEnds;  // where each delivery in m_strOut ends
    bool m_bOutputLost = false;
    std::mutex m_mtxNames;
    std::map<unsigned long long, std::string> m_mapNames;
    CDeliveryRing m_ring;
    uint32_t m_uiTakenLineBytes = 0;  // writer only: line bytes taken, told in m_uiTakenBytes
    // Each thread's stores on cache lines of their own, so that neither moves the other's line.
    alignas(64) uint32_t m_uiQueuedBytes = 0;  // delivering thread only: line bytes ever queued
    std::atomic<bool> m_bDeliveryWaits{false};  // a delivery waits for m_cvRoom
    alignas(64) std::atomic<uint32_t> m_uiTakenBytes{0};  // of them, those the writer has taken
    std::atomic<uint32_t> m_uiTakenRecords{0};  // deliveries the writer has taken
    std::atomic<bool> m_bWriterAsleep{false};   // the writer waits for m_cvQueue
    std::atomic<unsigned long long> m_ullDropped{0};
    mutable std::mutex m_mtxQueue;
    std::condition_variable m_cvQueue;
    std::condition_variable m_cvRoom;
    std::condition_variable m_cvWriterDone;
    bool m_bWaitReleased = false;
    std::vector<T_QUEUED_EVENT> m_vEvents;
    unsigned long long m_ullUnwritten = 0;
    std::string m_strOutputFault;
    bool m_bStop = false;
    bool m_bWriterDone = false;
    std::atomic<bool> m_bAbandon{false};
    std::thread m_thWriter;
};

#endif
