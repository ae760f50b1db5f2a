#include "aclpeer/StopSignal.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t g_bStopRequested = 0;

void OnStopSignal(int)
{
    g_bStopRequested = 1;
}

}  // namespace

void CStopSignal::Install()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // A dropped connection shows as a failed send, not as a signal that ends the sender.
    std::signal(SIGPIPE, SIG_IGN);
}

bool CStopSignal::IsRequested()
{
    return g_bStopRequested != 0;
}
