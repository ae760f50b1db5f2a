/*
 * Counts receive and poll calls by standing in front of the runtime's functions of the same names.
 * Each wrapper looks up the next definition on its first call, adds one to a shared atomic counter
 * and passes its arguments and result through unchanged. The accessors read the process-wide
 * totals from any thread.
 */
#include "bench/AprCallCounter.h"

#include <apr_network_io.h>
#include <apr_poll.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<uint64_t> g_ullRecvCalls(0);
std::atomic<uint64_t> g_ullPollCalls(0);

// The runtime's own definition of a function that this executable overrides.
template <typename TFunction>
TFunction NextDefinition(const char* sName)
{
    // RTLD_NEXT searches only the objects after this one in load order. A plain lookup by name
    // could return the wrapper itself, which would then call itself without end.
    void* pFunction = dlsym(RTLD_NEXT, sName);
    if (pFunction == nullptr) {
        std::fprintf(stderr, "bench: the runtime has no %s\n", sName);
        std::abort();
    }
    return reinterpret_cast<TFunction>(pFunction);
}

// The whole project builds with hidden visibility; these must be seen by the loaded plug-in.
#define BENCH_EXPORTED __attribute__((visibility("default")))

typedef apr_status_t (*fnSocketRecv)(apr_socket_t*, char*, apr_size_t*);
typedef apr_status_t (*fnPollsetPoll)(apr_pollset_t*, apr_interval_time_t, apr_int32_t*, const apr_pollfd_t**);
typedef apr_status_t (*fnPoll)(apr_pollfd_t*, apr_int32_t, apr_int32_t*, apr_interval_time_t);

}  // namespace

// Nothing resets the totals, so the cost of a span is the difference between two readings.
uint64_t CAprCallCounter::RecvCalls() { return g_ullRecvCalls.load(); }

uint64_t CAprCallCounter::PollCalls() { return g_ullPollCalls.load(); }

extern "C" BENCH_EXPORTED apr_status_t apr_socket_recv(apr_socket_t* pSock, char* pBuf, apr_size_t* puiLen)
{
    static const fnSocketRecv s_fnNext = NextDefinition<fnSocketRecv>("apr_socket_recv");
    // Counted before forwarding, so calls that fail or time out count too. Relaxed order is enough
    // because no other data depends on the counter.
    g_ullRecvCalls.fetch_add(1, std::memory_order_relaxed);
    return s_fnNext(pSock, pBuf, puiLen);
}

extern "C" BENCH_EXPORTED apr_status_t apr_pollset_poll(apr_pollset_t* pPollset, apr_interval_time_t llTimeout,
                                                        apr_int32_t* piNum, const apr_pollfd_t** ppDescriptors)
{
    static const fnPollsetPoll s_fnNext = NextDefinition<fnPollsetPoll>("apr_pollset_poll");
    g_ullPollCalls.fetch_add(1, std::memory_order_relaxed);
    return s_fnNext(pPollset, llTimeout, piNum, ppDescriptors);
}

extern "C" BENCH_EXPORTED apr_status_t apr_poll(apr_pollfd_t* pSet, apr_int32_t iNum, apr_int32_t* piSignalled,
                                                apr_interval_time_t llTimeout)
{
    static const fnPoll s_fnNext = NextDefinition<fnPoll>("apr_poll");
    // Shares its counter with apr_pollset_poll, so PollCalls is the sum of both.
    g_ullPollCalls.fetch_add(1, std::memory_order_relaxed);
    return s_fnNext(pSet, iNum, piSignalled, llTimeout);
}
