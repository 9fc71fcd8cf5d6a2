#!/usr/bin/python3
"""A scripted FTP server for tests: anonymous, passive only, answering what a
real server does not on request (a transfer aborted with 426 after part of a
file, a file without end).

Usage: scripted_ftp_server.py FILES.json PORTFILE

FILES.json maps hex-encoded paths ("/patch/list.txt") to objects with the keys
body (hex), abortAfter (-1 = none; else bytes of body sent before the data
connection is closed and 426 answered) and endless (the body is sent again
and again until the client goes). Folders are the paths' parents. The port is
written to PORTFILE (atomically) once the server listens.
"""

import json
import os
import socket
import sys
import threading


def load_files(path):
    with open(path, "rb") as f:
        raw = json.load(f)
    files = {}
    for path_hex, r in raw.items():
        files[bytes.fromhex(path_hex).decode("latin-1")] = {
            "body": bytes.fromhex(r.get("body", "")),
            "abortAfter": int(r.get("abortAfter", -1)),
            "endless": bool(r.get("endless", False)),
        }
    return files


class Session:
    def __init__(self, conn, files):
        self.conn = conn
        self.reader = conn.makefile("rb")
        self.files = files
        self.folders = {"/"}
        for path in files:
            parts = path.split("/")[1:-1]
            for i in range(len(parts)):
                self.folders.add("/" + "/".join(parts[:i + 1]))
        self.cwd = "/"
        self.listener = None

    def reply(self, text):
        self.conn.sendall(text.encode("latin-1") + b"\r\n")

    def resolve(self, name):
        if name.startswith("/"):
            path = name
        else:
            path = self.cwd.rstrip("/") + "/" + name
        return path

    def passive(self):
        if self.listener:
            self.listener.close()
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.listener.settimeout(30)
        return self.listener.getsockname()[1]

    def send_file(self, entry):
        if not self.listener:
            self.reply("425 Use PASV or EPSV first.")
            return
        self.reply("150 Opening BINARY mode data connection.")
        try:
            data, _ = self.listener.accept()
        except OSError:
            self.reply("425 Cannot open data connection.")
            return
        self.listener.close()
        self.listener = None
        body = entry["body"]
        try:
            if entry["abortAfter"] >= 0:
                data.sendall(body[:entry["abortAfter"]])
                data.close()
                self.reply("426 Connection closed; transfer aborted.")
                return
            if entry["endless"]:
                piece = body or b"x"
                while True:
                    data.sendall(piece)
            data.sendall(body)
            data.close()
        except OSError:
            data.close()
            self.reply("426 Connection closed; transfer aborted.")
            return
        self.reply("226 Transfer complete.")

    def run(self):
        self.reply("220 Scripted FTP server ready.")
        while True:
            line = self.reader.readline()
            if not line:
                return
            line = line.rstrip(b"\r\n").decode("latin-1")
            command, _, argument = line.partition(" ")
            command = command.upper()
            if command == "USER":
                self.reply("331 Send the password.")
            elif command == "PASS":
                self.reply("230 Logged in.")
            elif command == "PWD":
                self.reply('257 "%s" is the current folder.' % self.cwd)
            elif command == "CWD":
                path = self.resolve(argument)
                if path in self.folders:
                    self.cwd = path
                    self.reply("250 Folder changed.")
                else:
                    self.reply("550 No such folder.")
            elif command == "TYPE":
                self.reply("200 Type set.")
            elif command == "EPSV":
                self.reply("229 Entering Extended Passive Mode (|||%d|)." % self.passive())
            elif command == "PASV":
                port = self.passive()
                self.reply("227 Entering Passive Mode (127,0,0,1,%d,%d)." % (port // 256, port % 256))
            elif command == "SIZE":
                entry = self.files.get(self.resolve(argument))
                if entry is None:
                    self.reply("550 No such file.")
                elif entry["endless"]:
                    self.reply("550 Size unknown.")
                else:
                    self.reply("213 %d" % len(entry["body"]))
            elif command == "RETR":
                entry = self.files.get(self.resolve(argument))
                if entry is None:
                    self.reply("550 No such file.")
                else:
                    self.send_file(entry)
            elif command == "QUIT":
                self.reply("221 Goodbye.")
                return
            else:
                self.reply("502 Command not implemented.")


def serve(sock, files):
    while True:
        conn, _ = sock.accept()

        def handle(conn=conn):
            try:
                Session(conn, files).run()
            except OSError:
                pass
            finally:
                conn.close()

        threading.Thread(target=handle, daemon=True).start()


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    files = load_files(sys.argv[1])
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    sock.listen(16)
    port_file = sys.argv[2]
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % sock.getsockname()[1])
    os.rename(port_file + ".tmp", port_file)
    serve(sock, files)
    return 0


if __name__ == "__main__":
    sys.exit(main())
