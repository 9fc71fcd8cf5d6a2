#!/usr/bin/python3
"""Anonymous, read-only FTP server on 127.0.0.1 for tests (Debian's pyftpdlib).

Usage: ftp_server.py ROOT PORTFILE [no-epsv]
With no-epsv the server refuses EPSV (as old servers do), leaving PASV. Listens on an ephemeral port, passive data ports ephemeral too, and writes the
port to PORTFILE (atomically) once it listens.
"""

import logging
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer


class NoEpsvHandler(FTPHandler):
    def ftp_EPSV(self, line):
        self.respond("502 Command not implemented.")


def main():
    if len(sys.argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    root, port_file = sys.argv[1], sys.argv[2]
    no_epsv = len(sys.argv) == 4 and sys.argv[3] == "no-epsv"
    logging.basicConfig(level=logging.WARNING)
    authorizer = DummyAuthorizer()
    authorizer.add_anonymous(root, perm="elr")
    handler = NoEpsvHandler if no_epsv else FTPHandler
    handler.authorizer = authorizer
    handler.masquerade_address = None
    handler.passive_ports = None
    handler.permit_foreign_addresses = False
    server = FTPServer(("127.0.0.1", 0), handler)
    server.max_cons = 64
    port = server.socket.getsockname()[1]
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % port)
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever(handle_exit=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
