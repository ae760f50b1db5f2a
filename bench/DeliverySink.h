// Internal: CDeliverySink, the benchmark host's side of the plug-in's callbacks. The metadata
// callback only counts (per channel, and the bytes), or in latency mode also records how long
// each line took from the sender's write; the event callback counts 3601 and 3600.
// Callbacks run on the plug-in's threads; waits run on the benchmark's main thread.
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

    uint64_t Deliveries() const { return m_ullDeliveries.load(); }
    uint64_t DeliveredBytes() const { return m_ullBytes.load(); }
    uint64_t StrayDeliveries() const { return m_ullStray.load(); }
    uint64_t ChannelDeliveries(unsigned uiChannel) const { return m_aChannelCounts[uiChannel].load(); }
    unsigned Restores() const { return m_uiRestores.load(); }
    unsigned Losses() const { return m_uiLosses.load(); }
    // Latencies recorded since Reset, in nanoseconds.
    std::vector<double> Latencies() const;

    // The host's callbacks; pData is the sink.
    static void OnMetadata(unsigned long long ullDeviceID, unsigned long long ullChID, const char* sMetadata,
                           int iMetadataLen, void* pData);
    static void OnEvent(unsigned long long ullDeviceID, unsigned int uiEventID, void* pData);

private:
    void Deliver(unsigned long long ullChID, const char* sMetadata, int iMetadataLen);
    void RecordLatency(const char* sMetadata);
    static bool PollUntil(const std::function<bool()>& done, int iTimeoutMS);

    const unsigned m_uiChannels;
    std::unique_ptr<std::atomic<uint64_t>[]> m_aChannelCounts;
    std::atomic<uint64_t> m_ullDeliveries;
    std::atomic<uint64_t> m_ullBytes;
    std::atomic<uint64_t> m_ullStray;
    std::atomic<uint64_t> m_ullTarget;
    std::atomic<unsigned> m_uiRestores;
    std::atomic<unsigned> m_uiLosses;
    std::atomic<unsigned> m_uiLatencyCapacity;
    std::atomic<unsigned> m_uiLatencyCount;
    std::vector<uint64_t> m_vLatencyNs;  // sized by Reset, written by the callback thread only

    std::mutex m_Mutex;
    std::condition_variable m_cvTarget;
};

#endif
