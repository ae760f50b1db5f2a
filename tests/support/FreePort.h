// Internal: listening ports for tests that run in parallel, each on a port of its own.
#ifndef TESTS_SUPPORT_FREE_PORT_H
#define TESTS_SUPPORT_FREE_PORT_H

#include <cstdint>

// A TCP port that nobody holds right now, below the system's ephemeral range; 0 when none is free.
uint16_t FindFreePort();
// True when nothing listens on the port: a connection to it is refused.
bool IsRefused(uint16_t usPort);

#endif
