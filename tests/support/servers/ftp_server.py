"""Serves one folder over FTP (plain, or explicit TLS) on 127.0.0.1 for the tests.

Some options make the server misbehave on purpose, as servers in the field do.
Run with /usr/bin/python3 (Debian's python3-pyftpdlib, python3-openssl for TLS).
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
    parser.add_argument("--close-after-cwd", choices=["", "once", "always"], default="",
                        help="drop the control connection right after entering a folder "
                             "below the root: on the first such CWD only, or on every one")
    parser.add_argument("--no-size", choices=["", "500", "502"], default="",
                        help="answer SIZE as an unknown (500) or unimplemented (502) command")
    parser.add_argument("--no-mdtm", action="store_true", help="answer MDTM with 502")
    parser.add_argument("--tls-certificate", default="", help="PEM file: explicit TLS, required")
    parser.add_argument("--tls-key", default="")
    args = parser.parse_args()

    logging.basicConfig(level=getattr(logging, os.environ.get("FTP_LOG", "WARNING")))
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, args.root, perm="elradfmwMT")

    base = FTPHandler
    if args.tls_certificate:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler
        base = TLS_FTPHandler

        class EarlyHandshakeDTP(TLS_DTPHandler):
            # libcurl starts the data connection's handshake before it sends STOR; the
            # stock handler takes that for a disconnect and closes the channel.
            def readable(self):
                if not self.receive and not self._initialized:
                    return self._ssl_accepting
                return super().readable()

    root = os.path.realpath(args.root)
    dropped = []

    class Handler(base):
        def on_file_received(self, file):
            if args.drop_tail > 0:
                size = os.path.getsize(file)
                os.truncate(file, max(0, size - args.drop_tail))

        def ftp_CWD(self, path):
            result = super().ftp_CWD(path)
            below_root = os.path.realpath(path) != root
            if args.close_after_cwd and below_root and not (args.close_after_cwd == "once"
                                                            and dropped):
                dropped.append(path)
                self.close_when_done()
            return result

        def ftp_SIZE(self, path):
            if args.no_size == "502":
                self.respond("502 Command not implemented.")
                return
            return super().ftp_SIZE(path)

        def ftp_MDTM(self, path):
            if args.no_mdtm:
                self.respond("502 Command not implemented.")
                return
            return super().ftp_MDTM(path)

    if args.no_size == "500":
        Handler.proto_cmds = {name: spec for name, spec in base.proto_cmds.items()
                              if name != "SIZE"}
    Handler.authorizer = authorizer
    Handler.auth_failed_timeout = 0
    if args.tls_certificate:
        Handler.certfile = args.tls_certificate
        Handler.keyfile = args.tls_key or None
        Handler.tls_control_required = True
        Handler.tls_data_required = True
        Handler.dtp_handler = EarlyHandshakeDTP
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
