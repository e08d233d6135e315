#!/usr/bin/env python3
"""Clients of one address that take the server's connections and never log in.

Each connection asks PostgreSQL for TLS, finishes the handshake, sends the startup packet of a
login and, once the server asks for the password, answers nothing and holds the connection open
until the server ends it; a connection that ends, or that the server never takes, is replaced at
once, so that as many as asked for are tried all the time.

    unauthenticated_clients.py <status file> <host> <port> <user> <database> <connections> [<seconds>]

Runs until it is told to stop (TERM or INT), or for <seconds> at most (600 by default). Twice a second it writes one line into the status
file (a whole line, renamed into place):
    held=<at the password request now> most=<the most held at once> tries=<connections begun>
    taken=<ever held> cut=<held ones the server ended> refused=<the server's refusals before the
    password request> unanswered=<connections not answered within 3 s, or a step of the login within 10 s>
"""
import asyncio
import os
import signal
import ssl
import struct
import sys

STATUS, HOST, PORT, USER, DATABASE, WANTED = sys.argv[1:7]
PORT, WANTED = int(PORT), int(WANTED)
LIFETIME = float(sys.argv[7]) if len(sys.argv) > 7 else 600
counts = dict(held=0, most=0, tries=0, taken=0, cut=0, refused=0, unanswered=0)
CONNECT_WAIT = 3  # seconds for the connection (a limit drops its first packet), then
STEP_WAIT = 10    # for each answer of the server, before the try counts as unanswered

context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.check_hostname = False
context.verify_mode = ssl.CERT_NONE


async def message(reader):
    """One message of the server: its type and body."""
    head = await reader.readexactly(5)
    kind, length = head[:1], struct.unpack("!i", head[1:])[0]
    return kind, await reader.readexactly(length - 4)


async def one():
    counts["tries"] += 1
    writer = None
    try:
        reader, writer = await asyncio.wait_for(asyncio.open_connection(HOST, PORT), CONNECT_WAIT)
        writer.write(struct.pack("!ii", 8, 80877103))  # SSLRequest
        await writer.drain()
        if await asyncio.wait_for(reader.readexactly(1), STEP_WAIT) != b"S":
            counts["refused"] += 1
            return
        await asyncio.wait_for(writer.start_tls(context), STEP_WAIT)
        body = b"user\0" + USER.encode() + b"\0database\0" + DATABASE.encode() + b"\0\0"
        writer.write(struct.pack("!ii", 8 + len(body), 196608) + body)
        await writer.drain()
        kind, body = await asyncio.wait_for(message(reader), STEP_WAIT)
        if kind != b"R" or struct.unpack("!i", body[:4])[0] == 0:
            counts["refused"] += 1  # "too many clients", or no password asked
            return
        counts["held"] += 1
        counts["taken"] += 1
        counts["most"] = max(counts["most"], counts["held"])
        try:
            while await reader.read(4096):  # the server's time-out and its end
                pass
        except (OSError, asyncio.IncompleteReadError, ssl.SSLError):
            pass
        finally:
            counts["held"] -= 1
            counts["cut"] += 1
    except (asyncio.TimeoutError, OSError, asyncio.IncompleteReadError, ssl.SSLError):
        counts["unanswered"] += 1
    finally:
        if writer is not None:
            writer.transport.abort()


async def keep_trying(stop):
    while not stop.is_set():
        await one()
        await asyncio.sleep(0.01)


def write_status():
    line = " ".join(f"{k}={v}" for k, v in counts.items()) + "\n"
    with open(STATUS + ".new", "w") as f:
        f.write(line)
    os.replace(STATUS + ".new", STATUS)


async def main():
    stop = asyncio.Event()
    loop = asyncio.get_running_loop()
    for s in (signal.SIGTERM, signal.SIGINT):
        loop.add_signal_handler(s, stop.set)
    loop.call_later(LIFETIME, stop.set)
    workers = [asyncio.create_task(keep_trying(stop)) for _ in range(WANTED)]
    while not stop.is_set():
        write_status()
        try:
            await asyncio.wait_for(stop.wait(), 0.5)
        except asyncio.TimeoutError:
            pass
    for w in workers:
        w.cancel()
    await asyncio.gather(*workers, return_exceptions=True)
    write_status()


asyncio.run(main())
