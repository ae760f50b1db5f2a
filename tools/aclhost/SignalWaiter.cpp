#include "aclhost/SignalWaiter.h"

#include <pthread.h>

CSignalWaiter::CSignalWaiter()
{
    sigemptyset(&m_setSignals);
    sigaddset(&m_setSignals, SIGINT);
    sigaddset(&m_setSignals, SIGTERM);
    // A closed terminal ends the host as a stop does: its outputs are streams, so there is no
    // file to reopen, and the model must still be disconnected and released.
    sigaddset(&m_setSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &m_setSignals, nullptr);
    // A reader that goes away (aclhost ... | head) must not kill the host in the middle of a shutdown.
    std::signal(SIGPIPE, SIG_IGN);
}

int CSignalWaiter::Wait()
{
    int iSignal = 0;
    while (sigwait(&m_setSignals, &iSignal) != 0) {
    }
    return iSignal;
}

const char* CSignalWaiter::Name(int iSignal)
{
    switch (iSignal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal";
    }
}
