"""A TLS sender that never reads: it connects, writes a file's bytes with one sendall and closes,
as a forwarder that only writes would. Usage: write_only_sender.py PORT CA FILE [CERT KEY]"""
import socket
import ssl
import sys


def main():
    port, ca, path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    context = ssl.create_default_context(cafile=ca)
    if len(sys.argv) > 5:
        context.load_cert_chain(sys.argv[4], sys.argv[5])
    with open(path, "rb") as source:
        data = source.read()
    with socket.create_connection(("127.0.0.1", port)) as raw:
        with context.wrap_socket(raw, server_hostname="localhost") as tls:
            tls.sendall(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
