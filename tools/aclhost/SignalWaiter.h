// Internal: aclhost's shutdown signals, taken synchronously instead of in a signal handler.
#ifndef TOOLS_ACLHOST_SIGNAL_WAITER_H
#define TOOLS_ACLHOST_SIGNAL_WAITER_H

#include <csignal>

// SIGINT, SIGTERM and SIGHUP are blocked in the constructing thread, and so in every thread started
// after it, the plug-in's included; Wait then takes them with sigwait, so the shutdown runs on
// an ordinary thread where calling the plug-in is safe. Construct before anything starts a thread.
class CSignalWaiter {
public:
    CSignalWaiter();
    // Blocks until one of them arrives; returns the signal number.
    int Wait();
    static const char* Name(int iSignal);

private:
    sigset_t m_setSignals;
};

#endif
