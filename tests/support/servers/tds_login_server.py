#!/usr/bin/python3
"""A stand-in SQL Server: answers PRELOGIN without encryption, reads the LOGIN7 packet,
decodes its user name and obfuscated password, accepts the login when both match (or
when no user is given) and refuses it otherwise. Every login is reported on stdout as
"LOGIN user=<hex> password=<hex> accepted=<0|1>" (UTF-8 bytes in hex). Statements
after a login are answered with an error.

For the tests of a back office that stops answering, --mode chooses where it goes
silent (it keeps reading whatever comes, a cancel included, and answers nothing):
  silent   takes the connection and never says a word;
  stall    answers the login and never answers statement number --at (from 1);
  partial  answers the login and, to statement number --at, sends the start of a result
           (its columns and --rows rows, default 1, in a packet that says more follows),
           then nothing.
--on TEXT stalls at the first statement whose text holds TEXT instead of at number --at.
--confirm-cancel makes the stalled statement one that waits like a lock wait on a live
server: a cancel (an attention packet) is confirmed and the statement ends.
Statements are reported as "STATEMENT <text>"; SET statements succeed, others get an
error. A statement with bound values comes as a remote procedure call: its readable text
(the statement and the values, as UTF-16) counts for --on and --at the same way, it is
reported as "CALL <text>" and answered with an error. Each connection is served on a thread of its own, so a silent one holds no other."""

import argparse
import socket
import struct
import sys
import threading

PRELOGIN, LOGIN7, SQL_BATCH, RPC, ATTENTION, REPLY = 0x12, 0x10, 0x01, 0x03, 0x06, 0x04
DONE_ATTN = 0x0020


def read_exact(conn, count):
    data = b""
    while len(data) < count:
        chunk = conn.recv(count - len(data))
        if not chunk:
            raise EOFError
        data += chunk
    return data


def read_message(conn):
    """One message: the payload of its packets up to the end-of-message flag."""
    payload, kind = b"", None
    while True:
        header = read_exact(conn, 8)
        kind, status, length = header[0], header[1], struct.unpack(">H", header[2:4])[0]
        payload += read_exact(conn, length - 8)
        if status & 0x01:
            return kind, payload


def send_message(conn, payload, last=True):
    status = 0x01 if last else 0x00
    conn.sendall(struct.pack(">BBHHBB", REPLY, status, len(payload) + 8, 0, 1, 0) + payload)


def say_nothing(conn, confirm_cancel=False):
    """Reads and drops whatever comes until the client goes; confirms a cancel when asked."""
    while True:
        kind, _ = read_message(conn)
        if kind == ATTENTION and confirm_cancel:
            print("CANCELLED", flush=True)
            send_message(conn, done(DONE_ATTN))
            return True


def batch_text(payload):
    """The statement of a SQL batch: UCS-2 text after the ALL_HEADERS block."""
    headers = struct.unpack("<I", payload[:4])[0] if len(payload) >= 4 else 0
    return payload[headers:].decode("utf-16-le", "replace")


def call_text(payload):
    """The readable UTF-16 text of a remote procedure call: its parameters' texts sit at an
    even or an odd offset, whichever reads as more printable characters."""
    headers = struct.unpack("<I", payload[:4])[0] if len(payload) >= 4 else 0
    body = payload[headers:]
    readings = [body[start:].decode("utf-16-le", "replace") for start in (0, 1)]
    best = max(readings, key=lambda t: sum(1 for c in t if c.isascii() and c.isprintable()))
    # The binary parts of the call read as stray characters: only Latin letters are kept.
    return "".join(c if c.isprintable() and ord(c) < 0x250 else " " for c in best)


def ucs2(text):
    return text.encode("utf-16-le")


def b_varchar(text):
    return struct.pack("<B", len(text)) + ucs2(text)


def us_varchar(text):
    return struct.pack("<H", len(text)) + ucs2(text)


def done(status):
    return struct.pack("<BHHQ", 0xFD, status, 0, 0)


def error(number, text):
    body = struct.pack("<IBB", number, 1, 14) + us_varchar(text) + b_varchar("stand-in")
    body += b_varchar("") + struct.pack("<I", 1)
    return struct.pack("<BH", 0xAA, len(body)) + body + done(0x02)


def login_ack():
    body = struct.pack("<B", 1) + bytes([0x74, 0x00, 0x00, 0x04])
    body += b_varchar("Microsoft SQL Server") + bytes([15, 0, 0, 0])
    env = struct.pack("<B", 4) + b_varchar("4096") + b_varchar("4096")  # packet size
    return (struct.pack("<BH", 0xAD, len(body)) + body
            + struct.pack("<BH", 0xE3, len(env)) + env + done(0))


def partial_result(rows):
    """The columns of a result (one NVARCHAR(50) column) and its first rows."""
    name = "ParWartosc"
    column = struct.pack("<IHB", 0, 0x0009, 0xE7) + struct.pack("<H", 100)
    column += bytes([0x09, 0x04, 0xD0, 0x00, 0x34]) + b_varchar(name)
    metadata = struct.pack("<BH", 0x81, 1) + column
    value = ucs2("pierwszy")
    return metadata + (struct.pack("<BH", 0xD1, len(value)) + value) * rows


def prelogin_reply():
    version = bytes([15, 0, 0, 0, 0, 0])
    options = [(0x00, version), (0x01, bytes([0x02]))]  # encryption not supported
    offset = len(options) * 5 + 1
    head, data = b"", b""
    for token, value in options:
        head += struct.pack(">BHH", token, offset + len(data), len(value))
        data += value
    return head + b"\xff" + data


def login_field(payload, index):
    offset, count = struct.unpack("<HH", payload[36 + 4 * index:40 + 4 * index])
    return payload[offset:offset + 2 * count]


def decode_password(data):
    return bytes((((b ^ 0xA5) << 4) & 0xF0) | ((b ^ 0xA5) >> 4) for b in data)


def serve(conn, args):
    if args.mode == "silent":
        while conn.recv(4096):
            pass
        return
    statements = 0
    while True:
        kind, payload = read_message(conn)
        if kind == PRELOGIN:
            send_message(conn, prelogin_reply())
        elif kind == LOGIN7:
            got_user = login_field(payload, 1).decode("utf-16-le")
            got_password = decode_password(login_field(payload, 2)).decode("utf-16-le")
            accepted = args.user is None or (
                got_user == args.user and got_password == args.password)
            print("LOGIN user=%s password=%s accepted=%d" % (
                got_user.encode().hex(), got_password.encode().hex(), accepted), flush=True)
            if not accepted:
                send_message(conn, error(18456, "Login failed for user '%s'." % got_user))
                return
            send_message(conn, login_ack())
        elif kind in (SQL_BATCH, RPC):
            statements += 1
            text = batch_text(payload) if kind == SQL_BATCH else call_text(payload)
            label = "STATEMENT" if kind == SQL_BATCH else "CALL"
            print("%s %s" % (label, " ".join(text.split())), flush=True)
            stalls = (args.on in text) if args.on is not None else statements == args.at
            if args.mode in ("stall", "partial") and stalls:
                print("STALLED", flush=True)
                if args.mode == "partial":
                    send_message(conn, partial_result(args.rows), last=False)
                if say_nothing(conn, args.confirm_cancel):
                    continue
                return
            if kind == SQL_BATCH and text.lstrip().upper().startswith("SET "):
                send_message(conn, done(0))
            else:
                send_message(conn, error(208, "Invalid object name."))
        else:
            send_message(conn, error(208, "Invalid object name."))


def serve_connection(conn, args):
    with conn:
        try:
            serve(conn, args)
        except (EOFError, ConnectionError):
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user")
    parser.add_argument("--password", default="")
    parser.add_argument("--mode", choices=("login", "silent", "stall", "partial"),
                        default="login")
    parser.add_argument("--at", type=int, default=1)
    parser.add_argument("--on")
    parser.add_argument("--rows", type=int, default=1)
    parser.add_argument("--confirm-cancel", action="store_true")
    args = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(16)
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve_connection, args=(conn, args), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
