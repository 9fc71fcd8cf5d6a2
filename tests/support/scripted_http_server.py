#!/usr/bin/python3
"""A scripted HTTP/1.1 server for tests: answers what nginx cannot (odd reason
phrases, short bodies, stalls) and logs every request target as received.

ROUTES.json maps hex-encoded request targets to objects with the keys
status, reason, body (hex), announced (-1 = body size), stall (seconds before
answering), bodyStallAfter (-1 = none; else bytes of body sent before stalling),
trickleBytes (0 = none; else the body goes out in pieces of this many bytes)
and trickleSeconds (the pause before each piece after the first), endless (no
Content-Length: the body is sent again and again until the client goes) and
headers (hex: header lines sent besides the usual ones), ranges (true: a
"Range: bytes=N-" request is answered 206 with the rest, unless its If-Range
differs from the route's ETag header), dropAfter (-1 = none; else bytes of body
sent before the connection is closed), reset (true: the request is read, then
the connection is reset, RST, with nothing sent), overlap (0 = none; else the
answer waits until another request for such a route is being answered at the
same time, at most this many seconds; once two were, no answer waits any more)
and then (a list of routes answering the second, third ... request for the
target; the last one answers every later request). A request with a Range
header is logged as the target, a blank and the header's value.
The port is written to PORTFILE (atomically) once the server listens. With
INFLIGHT, the most requests for overlap routes that were being answered at
once is written there (atomically) whenever it grows: a client that asks side
by side shows 2 or more, one that asks in turn 1.

Usage: scripted_http_server.py ROUTES.json LOG PORTFILE [INFLIGHT]
"""

import json
import os
import socket
import struct
import sys
import threading
import time

MAX_HEADER = 64 * 1024
BODY_STALL_DEFAULT = 300.0


def load_route(r):
    return {
        "status": int(r.get("status", 200)),
        "reason": bytes.fromhex(r.get("reason", "4f4b")),
        "body": bytes.fromhex(r.get("body", "")),
        "announced": int(r.get("announced", -1)),
        "stall": float(r.get("stall", 0)),
        "bodyStallAfter": int(r.get("bodyStallAfter", -1)),
        "trickleBytes": int(r.get("trickleBytes", 0)),
        "trickleSeconds": float(r.get("trickleSeconds", 0)),
        "headers": bytes.fromhex(r.get("headers", "")),
        "endless": bool(r.get("endless", False)),
        "ranges": bool(r.get("ranges", False)),
        "dropAfter": int(r.get("dropAfter", -1)),
        "overlap": float(r.get("overlap", 0)),
        "reset": bool(r.get("reset", False)),
    }


def load_routes(path):
    with open(path, "rb") as f:
        raw = json.load(f)
    routes = {}
    for target_hex, r in raw.items():
        routes[bytes.fromhex(target_hex)] = [load_route(r)] + [load_route(t) for t in r.get("then", [])]
    return routes


def header_value(headers, name):
    """The value of a header line in a block of lines (CRLF ends each), or None."""
    for line in headers.split(b"\r\n"):
        if b":" in line:
            k, v = line.split(b":", 1)
            if k.strip().lower() == name:
                return v.strip()
    return None


class Server:
    def __init__(self, routes, log_path, in_flight_path):
        self.routes = routes
        self.log = open(log_path, "ab", buffering=0)
        self.log_lock = threading.Lock()
        self.counts = {}
        # The requests for overlap routes being answered now, the most at once.
        self.in_flight_path = in_flight_path
        self.in_flight_changed = threading.Condition()
        self.in_flight = 0
        self.most_in_flight = 0

    def enter_overlap(self, bound):
        """Counts a request for an overlap route in; waits (at most bound
        seconds) until two were being answered at once."""
        with self.in_flight_changed:
            self.in_flight += 1
            if self.in_flight > self.most_in_flight:
                self.most_in_flight = self.in_flight
                if self.in_flight_path:
                    with open(self.in_flight_path + ".tmp", "w") as f:
                        f.write("%d\n" % self.most_in_flight)
                    os.rename(self.in_flight_path + ".tmp", self.in_flight_path)
                self.in_flight_changed.notify_all()
            self.in_flight_changed.wait_for(lambda: self.most_in_flight >= 2, timeout=bound)

    def leave_overlap(self):
        with self.in_flight_changed:
            self.in_flight -= 1

    def log_target(self, target, range_header):
        with self.log_lock:
            line = target if range_header is None else target + b" " + range_header
            self.log.write(line + b"\n")

    def next_route(self, target):
        """The answer for this request of target: the first, then each of its "then" in turn."""
        answers = self.routes.get(target)
        if answers is None:
            return None
        with self.log_lock:
            n = self.counts.get(target, 0)
            self.counts[target] = n + 1
        return answers[min(n, len(answers) - 1)]

    def serve(self, sock):
        while True:
            conn, _ = sock.accept()
            t = threading.Thread(target=self.handle, args=(conn,), daemon=True)
            t.start()

    def read_request(self, conn, buf):
        while b"\r\n\r\n" not in buf:
            if len(buf) > MAX_HEADER:
                return None, b""
            chunk = conn.recv(65536)
            if not chunk:
                return None, b""
            buf += chunk
        head, rest = buf.split(b"\r\n\r\n", 1)
        lines = head.split(b"\r\n")
        parts = lines[0].split(b" ")
        if len(parts) < 3:
            return None, b""
        headers = {}
        for line in lines[1:]:
            if b":" in line:
                k, v = line.split(b":", 1)
                headers[k.strip().lower()] = v.strip()
        length = int(headers.get(b"content-length", b"0") or b"0")
        while len(rest) < length:
            chunk = conn.recv(65536)
            if not chunk:
                return None, b""
            rest += chunk
        request = {
            "method": parts[0],
            "target": parts[1],
            "version": parts[-1],
            "headers": headers,
        }
        return request, rest[length:]

    def handle(self, conn):
        buf = b""
        try:
            while True:
                request, buf = self.read_request(conn, buf)
                if request is None:
                    return
                self.log_target(request["target"], request["headers"].get(b"range"))
                if not self.answer(conn, request):
                    return
                if request["headers"].get(b"connection", b"").lower() == b"close":
                    return
                if request["version"] == b"HTTP/1.0":
                    return
        except OSError:
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass

    def answer(self, conn, request):
        """Sends the answer; False when the connection must be closed."""
        route = self.next_route(request["target"])
        if route is None:
            route = load_route({})
        if route["reset"]:
            # A zero linger time makes the close a reset.
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            return False
        if route["overlap"] <= 0:
            return self.send_answer(conn, request, route)
        self.enter_overlap(route["overlap"])
        try:
            return self.send_answer(conn, request, route)
        finally:
            self.leave_overlap()

    def send_answer(self, conn, request, route):
        body = route["body"]
        status, reason = route["status"], route["reason"]
        extra = route["headers"]
        asked = request["headers"].get(b"range")
        if route["ranges"] and asked is not None and asked.startswith(b"bytes=") and asked.endswith(b"-"):
            guard = request["headers"].get(b"if-range")
            etag = header_value(extra, b"etag")
            start = int(asked[6:-1])
            if (guard is None or guard == etag) and start < len(body):
                extra += b"Content-Range: bytes %d-%d/%d\r\n" % (start, len(body) - 1, len(body))
                body = body[start:]
                status, reason = 206, b"Partial Content"
        announced = route["announced"] if route["announced"] >= 0 else len(body)
        if route["stall"] > 0 and route["bodyStallAfter"] < 0:
            time.sleep(route["stall"])
        if route["endless"]:
            conn.sendall(b"HTTP/1.1 %d %s\r\nConnection: close\r\n\r\n" % (status, reason))
            piece = (body or b"x") * max(1, 65536 // max(1, len(body)))
            while True:
                conn.sendall(piece)
        head = b"HTTP/1.1 %d %s\r\nContent-Length: %d\r\nContent-Type: application/octet-stream\r\n" % (
            status, reason, announced)
        head += extra + b"Cache-Control: no-store\r\n\r\n"
        if request["method"] == b"HEAD":
            conn.sendall(head)
            return True
        if route["dropAfter"] >= 0:
            conn.sendall(head + body[:route["dropAfter"]])
            return False
        if route["bodyStallAfter"] >= 0:
            conn.sendall(head + body[:route["bodyStallAfter"]])
            time.sleep(route["stall"] if route["stall"] > 0 else BODY_STALL_DEFAULT)
            return False
        if route["trickleBytes"] > 0:
            conn.sendall(head)
            piece = route["trickleBytes"]
            for start in range(0, len(body), piece):
                if start > 0:
                    time.sleep(route["trickleSeconds"])
                conn.sendall(body[start:start + piece])
            return announced == len(body)
        conn.sendall(head + body)
        return announced == len(body)


def main():
    if len(sys.argv) not in (4, 5):
        sys.stderr.write(__doc__)
        return 2
    routes = load_routes(sys.argv[1])
    server = Server(routes, sys.argv[2], sys.argv[4] if len(sys.argv) == 5 else None)
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    sock.bind(("127.0.0.1", 0))
    sock.listen(64)
    port_file = sys.argv[3]
    with open(port_file + ".tmp", "w") as f:
        f.write("%d\n" % sock.getsockname()[1])
    os.rename(port_file + ".tmp", port_file)
    server.serve(sock)
    return 0


if __name__ == "__main__":
    sys.exit(main())
