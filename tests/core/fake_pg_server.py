#!/usr/bin/env python3
"""A PostgreSQL server of the tests' own on loopback that wants a login's password.

    fake_pg_server.py tls <certificate> <key>   TLS with that certificate, then asks for the password
    fake_pg_server.py plain                      refuses TLS ("N"), then asks for the password
    fake_pg_server.py blunt                      answers the TLS request by asking for the password

It asks in clear text (AuthenticationCleartextPassword), so that whatever a client sends is
seen. Prints "port N" once listening, then one line per event: "tls refused" (the client
broke the handshake off), "startup", "password <hex>". Ends when its standard input closes,
after 120 s at the latest; each connection is bounded to 10 s.
"""
import select
import socket
import ssl
import struct
import sys
import time

SSL_REQUEST = 80877103
GSS_REQUEST = 80877104
ASK_CLEARTEXT = b"R" + struct.pack("!II", 8, 3)


def say(text):
    # One write a line: unbuffered (PYTHONUNBUFFERED), print writes the line end apart, and the
    # test could read a line without it.
    sys.stdout.write(text + "\n")
    sys.stdout.flush()


def read_exact(conn, n):
    data = b""
    while len(data) < n:
        chunk = conn.recv(n - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_startup(conn):
    length = struct.unpack("!I", read_exact(conn, 4))[0]
    body = read_exact(conn, length - 4)
    return struct.unpack("!I", body[:4])[0]


def ask_password(conn):
    conn.sendall(ASK_CLEARTEXT)
    kind = read_exact(conn, 1)
    length = struct.unpack("!I", read_exact(conn, 4))[0]
    body = read_exact(conn, length - 4)
    if kind == b"p":
        say("password " + body.rstrip(b"\0").hex())


def serve(conn, mode, context):
    conn.settimeout(10)
    code = read_startup(conn)
    while code == GSS_REQUEST:
        conn.sendall(b"N")
        code = read_startup(conn)
    if code == SSL_REQUEST:
        if mode == "blunt":
            ask_password(conn)
            return
        if mode == "plain":
            conn.sendall(b"N")
        else:
            conn.sendall(b"S")
            try:
                conn = context.wrap_socket(conn, server_side=True)
            except (ssl.SSLError, OSError):
                say("tls refused")
                return
        code = read_startup(conn)
    say("startup")
    ask_password(conn)


def main():
    mode = sys.argv[1]
    context = None
    if mode == "tls":
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    say("port %d" % listener.getsockname()[1])
    end = time.monotonic() + 120
    while time.monotonic() < end:
        ready, _, _ = select.select([listener, sys.stdin], [], [], 1)
        if sys.stdin in ready and not sys.stdin.buffer.read1(1):
            return
        if listener in ready:
            conn, _ = listener.accept()
            try:
                serve(conn, mode, context)
            except (EOFError, OSError):
                pass
            finally:
                conn.close()


if __name__ == "__main__":
    main()
