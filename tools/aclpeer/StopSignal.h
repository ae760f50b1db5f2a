// Internal: aclpeer's stop request from SIGINT or SIGTERM.
#ifndef TOOLS_ACLPEER_STOP_SIGNAL_H
#define TOOLS_ACLPEER_STOP_SIGNAL_H

// The handler only sets a flag; blocking calls return early (EINTR) because the handler is
// installed without SA_RESTART, and the sender loop looks at the flag between steps.
class CStopSignal {
public:
    static void Install();
    static bool IsRequested();
};

#endif
