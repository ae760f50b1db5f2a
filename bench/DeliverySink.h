// Internal: CDeliverySink, the benchmark host's side of the plug-in's callbacks. The metadata
// callback only counts (per channel, and the bytes), or in latency mode also records how long
// each line took from the sender's write; the event callback counts 3601 and 3600.
// Callbacks run on the plug-in's threads; waits run on the benchmark's main thread. Each
// delivering thread counts into its own counters, which only it writes (no atomic
// read-modify-write, dear on i386, in a callback the benchmark means to be all but free); the
// main thread sums them.
#ifndef BENCH_DELIVERY_SINK_H
#define BENCH_DELIVERY_SINK_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class CDeliverySink {
public:
    explicit CDeliverySink(unsigned uiChannels);

    CDeliverySink(const CDeliverySink&) = delete;
    CDeliverySink& operator=(const CDeliverySink&) = delete;

    // Clears the delivery counts and sets the number at which WaitForDeliveries returns. With
    // uiLatencySamples > 0, the next deliveries also record their latency (up to that many).
    void Reset(uint64_t ullTarget, unsigned uiLatencySamples);

    // Waits until the target is reached or nothing arrived for iStallMS; calls onTick about every
    // 200 ms with the count so far. True when the target was reached.
    bool WaitForDeliveries(int iStallMS, const std::function<void(uint64_t)>& onTick);
    // Waits until the count of 3601 (or 3600) events exceeds uiSeen; false after iTimeoutMS.
    bool WaitForRestores(unsigned uiSeen, int iTimeoutMS) const;
    bool WaitForLosses(unsigned uiSeen, int iTimeoutMS) const;
    bool WaitForDeliveriesAbove(uint64_t ullSeen, int iTimeoutMS) const;

    uint64_t Deliveries() const;
    uint64_t DeliveredBytes() const;
    uint64_t StrayDeliveries() const;
    uint64_t ChannelDeliveries(unsigned uiChannel) const;
    unsigned Restores() const { return m_uiRestores.load(); }
    unsigned Losses() const { return m_uiLosses.load(); }
    // Latencies recorded since Reset, in nanoseconds.
    std::vector<double> Latencies() const;

    // The host's callbacks; pData is the sink.
    static void OnMetadata(unsigned long long ullDeviceID, unsigned long long ullChID, const char* sMetadata,
                           int iMetadataLen, void* pData);
    static void OnEvent(unsigned long long ullDeviceID, unsigned int uiEventID, void* pData);

    // What one metadata callback costs on this thread, in nanoseconds: uiCalls calls with a line
    // of uiLineBytes bytes, on a sink of its own.
    static double MeasureCallbackNs(unsigned uiChannels, unsigned uiLineBytes, unsigned uiCalls);

private:
    // One delivering thread's counts; only that thread stores to them, with plain loads and
    // stores of 32 bits (64-bit atomics go through the x87 unit on i386), and Reset clears them
    // while no callback runs. A round's counts fit in 32 bits; the bytes carry into a high word.
    struct T_THREAD_COUNTS {
        explicit T_THREAD_COUNTS(unsigned uiChannels) : aChannels(new std::atomic<uint32_t>[uiChannels]) {}
        std::unique_ptr<std::atomic<uint32_t>[]> aChannels;
        std::atomic<uint32_t> uiDeliveries{0};
        std::atomic<uint32_t> uiStray{0};
        std::atomic<uint32_t> uiBytesLow{0};
        std::atomic<uint32_t> uiBytesHigh{0};
    };

    T_THREAD_COUNTS& ThreadCounts();
    uint64_t Sum(const std::atomic<uint32_t> T_THREAD_COUNTS::*pCount) const;
    static void Bump(std::atomic<uint32_t>& count);
    void Deliver(unsigned long long ullChID, const char* sMetadata, int iMetadataLen);
    void RecordLatency(const char* sMetadata);
    static bool PollUntil(const std::function<bool()>& done, int iTimeoutMS);

    const unsigned m_uiChannels;
    const unsigned long m_ulSerial;   // this sink's own number, for the threads' cache
    mutable std::mutex m_mtxThreads;  // guards the list, not the counts in it
    std::vector<std::unique_ptr<T_THREAD_COUNTS>> m_vThreads;
    std::atomic<uint32_t> m_uiTarget;
    std::atomic<unsigned> m_uiRestores;
    std::atomic<unsigned> m_uiLosses;
    std::atomic<unsigned> m_uiLatencyCapacity;
    std::atomic<unsigned> m_uiLatencyCount;
    std::vector<uint64_t> m_vLatencyNs;  // sized by Reset, written by the callback thread only

    std::mutex m_Mutex;
    std::condition_variable m_cvTarget;
};

#endif
