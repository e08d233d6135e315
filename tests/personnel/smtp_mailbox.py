#!/usr/bin/env python3
"""Loopback SMTP server for the main window's mailing tests.

Usage: smtp_mailbox.py OUT_DIR LETTERS SECONDS

Prints its port, then takes letters without login or TLS; each is written as
OUT_DIR/letter-N.json (envelope recipients, To header, subject, plain text). Exits after
LETTERS letters, or after SECONDS in any case.
"""
import asyncio
import email
import email.policy
import json
import os
import sys

from aiosmtpd.smtp import SMTP

out_dir, wanted, limit = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])


class Handler:
    def __init__(self, done):
        self.count = 0
        self.done = done

    async def handle_DATA(self, server, session, envelope):
        message = email.message_from_bytes(envelope.content, policy=email.policy.default)
        body = message.get_body(preferencelist=("plain",))
        self.count += 1
        with open(os.path.join(out_dir, "letter-%d.json" % self.count), "w", encoding="utf-8") as f:
            json.dump({"rcpt_tos": envelope.rcpt_tos,
                       "to": str(message.get("To", "")),
                       "subject": str(message.get("Subject", "")),
                       "text": body.get_content() if body else ""}, f, ensure_ascii=False)
        if self.count >= wanted:
            self.done.set()
        return "250 OK"


async def main():
    loop = asyncio.get_running_loop()
    done = asyncio.Event()
    handler = Handler(done)  # one count over every connection
    server = await loop.create_server(lambda: SMTP(handler, hostname="mailbox.local"), "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    try:
        await asyncio.wait_for(done.wait(), limit)
        await asyncio.sleep(0.2)  # let the client finish its QUIT
    except asyncio.TimeoutError:
        pass
    server.close()
    await server.wait_closed()


asyncio.run(main())
