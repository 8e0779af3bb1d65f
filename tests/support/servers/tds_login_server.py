#!/usr/bin/python3
"""A stand-in SQL Server for login tests: answers PRELOGIN without encryption, reads
the LOGIN7 packet, decodes its user name and obfuscated password, accepts the login
when both match and refuses it otherwise. Every login is reported on stdout as
"LOGIN user=<hex> password=<hex> accepted=<0|1>" (UTF-8 bytes in hex). Statements
after a login are answered with an error."""

import argparse
import socket
import struct
import sys

PRELOGIN, LOGIN7, SQL_BATCH, REPLY = 0x12, 0x10, 0x01, 0x04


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


def send_message(conn, payload):
    conn.sendall(struct.pack(">BBHHBB", REPLY, 0x01, len(payload) + 8, 0, 1, 0) + payload)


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


def serve(conn, user, password):
    while True:
        kind, payload = read_message(conn)
        if kind == PRELOGIN:
            send_message(conn, prelogin_reply())
        elif kind == LOGIN7:
            got_user = login_field(payload, 1).decode("utf-16-le")
            got_password = decode_password(login_field(payload, 2)).decode("utf-16-le")
            accepted = got_user == user and got_password == password
            print("LOGIN user=%s password=%s accepted=%d" % (
                got_user.encode().hex(), got_password.encode().hex(), accepted), flush=True)
            if not accepted:
                send_message(conn, error(18456, "Login failed for user '%s'." % got_user))
                return
            send_message(conn, login_ack())
        else:
            send_message(conn, error(208, "Invalid object name."))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    args = parser.parse_args()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", args.port))
    listener.listen(4)
    while True:
        conn, _ = listener.accept()
        with conn:
            try:
                serve(conn, args.user, args.password)
            except (EOFError, ConnectionError):
                pass


if __name__ == "__main__":
    sys.exit(main())
