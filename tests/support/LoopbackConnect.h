// Internal: a connection to a loopback port from a loopback address of the test's choosing, as
// the crowds of the TLS lobby's tests make them by the hundred.
#ifndef TESTS_SUPPORT_LOOPBACK_CONNECT_H
#define TESTS_SUPPORT_LOOPBACK_CONNECT_H

#include <cstdint>
#include <string>

// A TCP socket bound to strSource (127.x.y.z, port 0) and connected to usPort on 127.0.0.1; iType
// adds socket type flags (SOCK_NONBLOCK: the connect is only started). Never inherited by a child
// process, which would hold a dropped connection open. The descriptor, or -1 without a socket; a
// connect that failed keeps its descriptor (pbConnected, when given, says whether it succeeded).
int ConnectFromLoopback(const std::string& strSource, uint16_t usPort, int iType = 0, bool* pbConnected = nullptr);
// Room for a thousand such connections' descriptors on both ends in this one process, next to the
// plug-in's: raises the soft limit on open files to 4096 where it is lower and the hard one allows.
void RaiseDescriptorLimit();

#endif
