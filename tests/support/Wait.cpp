/*
 * Polls a condition on the caller's thread, testing it before the clock, so even a time-out of 0
 * gets one look.
 */
#include "tests/support/Wait.h"

#include <chrono>
#include <thread>

bool WaitUntil(const std::function<bool()>& fnDone, int iTimeoutMS)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMS);
    while (!fnDone()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kWaitStepMS));
    }
    return true;
}
