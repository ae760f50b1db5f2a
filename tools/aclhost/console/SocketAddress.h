// Internal: a socket address as the console writes it, for its gate, its server and its URLs.
#ifndef TOOLS_ACLHOST_CONSOLE_SOCKET_ADDRESS_H
#define TOOLS_ACLHOST_CONSOLE_SOCKET_ADDRESS_H

#include <sys/socket.h>

#include <string>

namespace SocketAddress {

enum class E_END { Peer, Local };

// The host part of an IPv4 or IPv6 address ("192.0.2.10", "2001:db8::1": no brackets, no
// port); false for any other family.
bool ToText(const sockaddr& address, std::string& strHost, int& iPort);

// An end of a connected socket; false when the socket has none.
bool Read(int fd, E_END eEnd, std::string& strHost, int& iPort);

}  // namespace SocketAddress

#endif
