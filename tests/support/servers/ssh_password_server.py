"""An SSH server with SFTP on 127.0.0.1 for the tests that log in with a password.

Accepts one user with a password, or with a key listed in an authorized keys
file (read at every login). SFTP is confined to one folder.
Run with /usr/bin/python3 (Debian's python3-asyncssh).
"""

import argparse
import asyncio
import sys
import warnings

warnings.simplefilter("ignore")
import asyncssh  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--host-key", action="append", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--password", required=True)
    parser.add_argument("--authorized-keys", required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--refuse-setstat", action="store_true",
                        help="refuse every change of attributes, as some servers do")
    args = parser.parse_args()

    class SFTPServer(asyncssh.SFTPServer):
        def __init__(self, channel):
            super().__init__(channel, chroot=args.root)

        def _refuse(self, *_):
            raise asyncssh.SFTPOpUnsupported("Attribute changes are not supported")

        if args.refuse_setstat:
            setstat = _refuse
            lsetstat = _refuse
            fsetstat = _refuse

    class Server(asyncssh.SSHServer):
        def begin_auth(self, username):
            return True

        def password_auth_supported(self):
            return True

        def validate_password(self, username, password):
            return username == args.user and password == args.password

        def public_key_auth_supported(self):
            return True

        def validate_public_key(self, username, key):
            if username != args.user:
                return False
            try:
                with open(args.authorized_keys, encoding="ascii") as lines:
                    for line in lines:
                        line = line.strip()
                        if line and asyncssh.import_public_key(line).public_data == key.public_data:
                            return True
            except OSError:
                pass
            return False

    async def serve():
        await asyncssh.listen(
            "127.0.0.1", args.port,
            server_host_keys=args.host_key,
            server_factory=Server,
            sftp_factory=SFTPServer,
            allow_scp=False)
        await asyncio.Event().wait()

    try:
        asyncio.run(serve())
    except KeyboardInterrupt:
        sys.exit(0)


if __name__ == "__main__":
    main()
