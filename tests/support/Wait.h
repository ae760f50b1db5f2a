// Internal: how the tests wait for a condition: with a generous bound, never for a fixed time.
#ifndef TESTS_SUPPORT_WAIT_H
#define TESTS_SUPPORT_WAIT_H

#include <functional>

// The bound for what happens at once on loopback, on a loaded machine.
const int kWaitMS = 10000;
// How often a condition nobody signals is looked at again.
const int kWaitStepMS = 5;

// Whether fnDone became true within iTimeoutMS.
bool WaitUntil(const std::function<bool()>& fnDone, int iTimeoutMS = kWaitMS);

#endif
