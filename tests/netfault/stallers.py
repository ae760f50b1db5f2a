"""Connections that never start their TLS handshake, from several loopback addresses, each made
again the moment the plug-in drops it, until SIGTERM.

Usage: stallers.py PORT ADDRESSES PER_ADDRESS   (sources 127.0.1.1 and on, to 127.0.0.1:PORT)"""
import selectors
import signal
import socket
import sys


def connect(source, port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setblocking(False)
    sock.bind((source, 0))
    try:
        sock.connect(("127.0.0.1", port))
    except BlockingIOError:
        pass
    return sock


def main():
    port, addresses, per_address = (int(arg) for arg in sys.argv[1:4])
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(True))
    selector = selectors.DefaultSelector()
    for index in range(addresses * per_address):
        source = f"127.0.1.{1 + index % addresses}"
        selector.register(connect(source, port), selectors.EVENT_READ, source)
    while not stop:
        for key, _ in selector.select(timeout=0.2):
            try:
                data = key.fileobj.recv(1)
            except OSError:  # reset, refused: dropped all the same
                data = b""
            if data == b"":
                selector.unregister(key.fileobj)
                key.fileobj.close()
                selector.register(connect(key.data, port), selectors.EVENT_READ, key.data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
