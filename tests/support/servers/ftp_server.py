"""Serves one folder over plain FTP on 127.0.0.1 for the tests.

Run with /usr/bin/python3 (Debian's python3-pyftpdlib).
"""

import argparse
import logging
import os

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--passive-ports", default="", help="FIRST-LAST")
    parser.add_argument("--read-limit", type=int, default=0, help="upload bytes per second")
    parser.add_argument("--drop-tail", type=int, default=0,
                        help="bytes cut off every received file, as a faulty server would")
    args = parser.parse_args()

    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")

    class Handler(FTPHandler):
        def on_file_received(self, file):
            if args.drop_tail > 0:
                size = os.path.getsize(file)
                os.truncate(file, max(0, size - args.drop_tail))

    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0
    if args.passive_ports:
        first, last = (int(part) for part in args.passive_ports.split("-"))
        Handler.passive_ports = range(first, last + 1)
    if args.read_limit > 0:
        class Throttled(ThrottledDTPHandler):
            read_limit = args.read_limit
        Handler.dtp_handler = Throttled

    server = FTPServer(("127.0.0.1", args.port), Handler)
    server.serve_forever()


if __name__ == "__main__":
    main()
