#!/usr/bin/env python3
"""One-letter SMTP server on 127.0.0.1 for the mail tests.

Usage: smtp_sink.py OUT_DIR ACCOUNT PASSWORD SECONDS [REFUSED [COMMAND=REPLY]]

Listens on a free loopback port and prints it on the first line of standard output. Takes
one letter, writes it as OUT_DIR/letter.eml and what a reader would make of it as
OUT_DIR/letter.json, then exits. Exits anyway after SECONDS. Plain SMTP, no TLS; with a
non-empty ACCOUNT a login is required. REFUSED: addresses, separated by commas, that RCPT
refuses with 550. COMMAND=REPLY: MAIL or DATA is answered with REPLY (lines separated by
"|"), a refusal; the server then takes no letter and exits.
"""
import asyncio
import base64
import email
import email.policy
import json
import os
import sys

from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

out_dir, account, password, limit = sys.argv[1], sys.argv[2], sys.argv[3], float(sys.argv[4])
refused = set(filter(None, (sys.argv[5] if len(sys.argv) > 5 else "").split(",")))
refusing_command, _, refusal = (sys.argv[6] if len(sys.argv) > 6 else "").partition("=")
refusal = "\r\n".join(refusal.split("|"))
logins = []


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = (isinstance(auth_data, LoginPassword)
          and auth_data.login.decode() == account and auth_data.password.decode() == password)
    logins.append({"mechanism": mechanism, "login": auth_data.login.decode(), "ok": ok})
    return AuthResult(success=ok)


def describe(raw):
    msg = email.message_from_bytes(raw, policy=email.policy.default)
    parts = []
    for part in msg.iter_parts():
        payload = part.get_payload(decode=True) or b""
        parts.append({
            "content_type": part.get_content_type(),
            "charset": part.get_content_charset(),
            "disposition": part.get_content_disposition(),
            "filename": part.get_filename(),
            "transfer_encoding": part.get("Content-Transfer-Encoding"),
            "payload_base64": base64.b64encode(payload).decode(),
        })
    from_header = msg["From"]
    return {
        "subject": str(msg["Subject"]),
        "from_name": from_header.addresses[0].display_name,
        "from_address": from_header.addresses[0].addr_spec,
        "to": [a.addr_spec for a in msg["To"].addresses],
        "reply_to": str(msg["Reply-To"]) if msg["Reply-To"] is not None else None,
        "content_type": msg.get_content_type(),
        "preamble": msg.preamble,
        "parts": parts,
        "defects": [type(d).__name__ for d in msg.defects],
    }


class Handler:
    def __init__(self, done):
        self.done = done

    def refuse(self):
        if not self.done.done():
            self.done.set_result(True)
        return refusal

    async def handle_MAIL(self, server, session, envelope, address, mail_options):
        if refusing_command == "MAIL":
            return self.refuse()
        envelope.mail_from = address
        envelope.mail_options.extend(mail_options)
        return "250 OK"

    async def handle_RCPT(self, server, session, envelope, address, rcpt_options):
        if address in refused:
            return "550 5.1.1 No such user"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        if refusing_command == "DATA":
            return self.refuse()
        raw = envelope.original_content
        with open(os.path.join(out_dir, "letter.eml"), "wb") as f:
            f.write(raw)
        summary = describe(raw)
        summary.update({
            "helo": session.host_name,
            "mail_from": envelope.mail_from,
            "rcpt_tos": envelope.rcpt_tos,
            "logins": logins,
        })
        with open(os.path.join(out_dir, "letter.json"), "w", encoding="utf-8") as f:
            json.dump(summary, f, ensure_ascii=False)
        if not self.done.done():
            self.done.set_result(True)
        return "250 OK"


async def main():
    loop = asyncio.get_running_loop()
    done = loop.create_future()
    handler = Handler(done)
    server = await loop.create_server(
        lambda: SMTP(handler, hostname="sink.local", authenticator=authenticator,
                     auth_require_tls=False, auth_required=bool(account)),
        "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    try:
        await asyncio.wait_for(done, limit)
        await asyncio.sleep(0.2)  # let the client finish its QUIT
    except asyncio.TimeoutError:
        pass
    server.close()
    await server.wait_closed()


asyncio.run(main())
