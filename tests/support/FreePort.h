// Internal: listening ports for tests that run in parallel, each on a port of its own.
#ifndef TESTS_SUPPORT_FREE_PORT_H
#define TESTS_SUPPORT_FREE_PORT_H

#include <cstdint>

// A TCP port from 1024 up on 127.0.0.1 that the kernel just handed out, and freed again.
uint16_t FindFreePort();
// True when nothing listens on the port: a connection to it is refused.
bool IsRefused(uint16_t usPort);

#endif
