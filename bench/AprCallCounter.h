// Internal: CAprCallCounter, the number of APR receive and poll calls made in this process.
// The executable defines apr_socket_recv, apr_pollset_poll and apr_poll itself and exports them,
// so a loaded plug-in (which takes APR from its host) binds to these counting versions; each
// forwards to the runtime's own function.
#ifndef BENCH_APR_CALL_COUNTER_H
#define BENCH_APR_CALL_COUNTER_H

#include <cstdint>

class CAprCallCounter {
public:
    static uint64_t RecvCalls();
    static uint64_t PollCalls();
};

#endif
