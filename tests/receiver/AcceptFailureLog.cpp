/*
 * Stands in for apr_socket_accept, passes each call on to the next definition and notes the time
 * of each result other than APR_SUCCESS. The accepting thread and the waiting test share one list
 * under one mutex. Call Clear before provoking failures, or earlier ones count towards the wait.
 */
#include "tests/receiver/AcceptFailureLog.h"

#include <apr_network_io.h>
#include <dlfcn.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace {

std::mutex g_mutex;
std::condition_variable g_cvFailed;
std::vector<std::chrono::steady_clock::time_point> g_vFailures;

typedef apr_status_t (*fnSocketAccept)(apr_socket_t**, apr_socket_t*, apr_pool_t*);

}  // namespace

void AcceptFailureLog::Clear()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_vFailures.clear();
}

std::vector<std::chrono::steady_clock::time_point> AcceptFailureLog::WaitForFailures(std::size_t uiCount,
                                                                                     std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    // On a timeout the caller gets the failures noted so far, which may be fewer than uiCount.
    g_cvFailed.wait_for(lock, timeout, [uiCount]() { return g_vFailures.size() >= uiCount; });
    return g_vFailures;
}

// The whole project builds with hidden visibility; the loaded plug-in must see this definition.
extern "C" __attribute__((visibility("default"))) apr_status_t apr_socket_accept(apr_socket_t** ppNew,
                                                                                 apr_socket_t* pSocket,
                                                                                 apr_pool_t* pPool)
{
    // RTLD_NEXT skips this definition; finding it again would recurse without end.
    static const fnSocketAccept s_fnNext = reinterpret_cast<fnSocketAccept>(dlsym(RTLD_NEXT, "apr_socket_accept"));
    if (s_fnNext == nullptr) {
        std::abort();
    }
    // Called without the lock, since accept may block and would hold up Clear and WaitForFailures.
    const apr_status_t status = s_fnNext(ppNew, pSocket, pPool);
    if (status != APR_SUCCESS) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_vFailures.push_back(std::chrono::steady_clock::now());
        g_cvFailed.notify_all();
    }
    return status;
}
