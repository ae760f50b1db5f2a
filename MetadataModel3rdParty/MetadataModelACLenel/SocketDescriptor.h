// Internal: the receiver's direct calls on a socket's descriptor, beside what CSocketHelper
// offers: keep-alive options, TLS records, writes that must not wait.
#ifndef METADATA_MODEL_ACLENEL_SOCKET_DESCRIPTOR_H
#define METADATA_MODEL_ACLENEL_SOCKET_DESCRIPTOR_H

class CSocketHelper;

namespace SocketDescriptor {

// The socket's descriptor, or -1 when it has none.
int Of(CSocketHelper& socket);

// Whether a failed call on a non-blocking descriptor may succeed later (errno iError).
bool IsRetryable(int iError);

// Before a refused connection is closed: the bytes written (a TLS alert) go out ahead of an end
// of stream, and what the peer has sent meanwhile is read away, since closing over unread bytes
// sends a reset, which makes the peer's kernel discard the alert before the peer has read it.
void EndWithoutReset(CSocketHelper& socket);

}  // namespace SocketDescriptor

#endif
