#!/usr/bin/python3
"""A static HTTP/1.1 server that reads request paths as a Windows server (IIS)
does: percent-decoded, with "\\" a folder separator like "/", and "." steps
dropped, so that "/patch/data%5Cmain.dat" and "/patch/.%5Cclient.sh" are the
files patch/data/main.dat and patch/client.sh below ROOT. Only regular files
are served (GET and HEAD); anything else, and any ".." step, is 404. Every
request target is logged to LOG as received, one per line.

Usage: windows_style_http_server.py ROOT LOG PORTFILE

The port is written to PORTFILE (atomically) once the server listens.
"""

import http.server
import os
import sys
import threading
import urllib.parse


def make_handler(root, log):
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):
            pass

        def local_path(self):
            path = urllib.parse.unquote_to_bytes(self.path.split("?", 1)[0])
            steps = [s for s in path.replace(b"\\", b"/").split(b"/") if s not in (b"", b".")]
            if b".." in steps:
                return None
            return os.path.join(os.fsencode(root), *steps)

        def answer(self, with_body):
            with lock, open(log, "ab") as f:
                f.write(self.path.encode("latin-1") + b"\n")
            path = self.local_path()
            if path is None or not os.path.isfile(path) or os.path.islink(path):
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            with open(path, "rb") as f:
                body = f.read()
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if with_body:
                self.wfile.write(body)

        def do_GET(self):
            self.answer(True)

        def do_HEAD(self):
            self.answer(False)

    return Handler


def main():
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    root, log, port_file = sys.argv[1:]
    open(log, "ab").close()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(root, log))
    server.daemon_threads = True
    port = server.server_address[1]
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % port)
    os.rename(port_file + ".tmp", port_file)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
