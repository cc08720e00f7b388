#!/usr/bin/python3
"""A private FTP server for the tests: ftp_server.py ROOT PORTFILE USER PASSWORD [CERT KEY]

Serves ROOT on 127.0.0.1 (a free port, written to PORTFILE once listening) to USER with
PASSWORD, read and write. A file named "dropped.bin" is never sent whole: the server process
ends after its first block, as a server killed mid-transfer does. With CERT and KEY (PEM files)
it speaks explicit TLS (AUTH TLS) and refuses a login or a transfer that is not protected.
"""
import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class Dropping:
    def __init__(self, f):
        self.f = f
        self.name = f.name
        self.closed = False
        self.reads = 0

    def read(self, n=-1):
        self.reads += 1
        if self.reads > 1:
            os._exit(0)
        return self.f.read(n)

    def close(self):
        self.closed = True
        self.f.close()

    def __getattr__(self, attr):
        return getattr(self.f, attr)


class Fs(AbstractedFS):
    def open(self, filename, mode):
        f = super().open(filename, mode)
        if os.path.basename(filename) == "dropped.bin" and "r" in mode:
            return Dropping(f)
        return f


def main():
    root, portfile, user, password = sys.argv[1:5]
    tls = sys.argv[5:7]
    logging.basicConfig(level=logging.WARNING)
    auth = DummyAuthorizer()
    auth.add_user(user, password, root, perm="elradfmwMT")
    handler = FTPHandler
    if tls:
        from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

        class Dtp(TLS_DTPHandler):
            # The client starts a data connection's handshake before it sends the command that
            # uses it; the plain handler would take that early data for a hang-up.
            def readable(self):
                return not self._initialized or super().readable()

        handler = TLS_FTPHandler
        handler.dtp_handler = Dtp
        handler.certfile, handler.keyfile = tls
        handler.tls_control_required = True
        handler.tls_data_required = True
    handler.authorizer = auth
    handler.abstracted_fs = Fs
    handler.use_sendfile = False
    server = FTPServer(("127.0.0.1", 0), handler)
    port = server.socket.getsockname()[1]
    with open(portfile + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(portfile + ".tmp", portfile)
    server.serve_forever()


if __name__ == "__main__":
    main()
