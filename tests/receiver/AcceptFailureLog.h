// Internal: a record of the failed accepts of the loaded plug-in. This executable overrides the
// runtime's apr_socket_accept, which the plug-in resolves from its host process, and notes when
// each failure happened.
#ifndef TESTS_RECEIVER_ACCEPT_FAILURE_LOG_H
#define TESTS_RECEIVER_ACCEPT_FAILURE_LOG_H

#include <chrono>
#include <cstddef>
#include <vector>

namespace AcceptFailureLog {

// Forgets every failure noted so far.
void Clear();
// Waits until at least uiCount failures are noted, or the time is up; the noted failures' times.
std::vector<std::chrono::steady_clock::time_point> WaitForFailures(std::size_t uiCount,
                                                                   std::chrono::milliseconds timeout);

}  // namespace AcceptFailureLog

#endif
