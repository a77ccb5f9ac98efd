#!/usr/bin/env python3
"""A watcher of a live page's feed, with nothing but Python's standard library.

As a module: Watcher (the WebSocket handshake, then whole messages, pings answered) and
frame_of (the fields of a frame message). As a program it watches one feed until it closes or
the time given runs out, reading every message as a browser would, and prints what it got:

    feed_watcher.py PORT [--host ADDR] [--seconds S] [--never-read]

--never-read opens the feed and then reads nothing (a stuck watcher). The feed's bytes are
described in watch/feed.hpp.
"""

import argparse
import base64
import os
import socket
import struct
import sys
import time

FEED_REQUEST = ("GET /feed HTTP/1.1\r\nHost: here\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                "Sec-WebSocket-Key: {}\r\nSec-WebSocket-Version: 13\r\n\r\n")


def read_exactly(stream, count):
    try:
        data = stream.read(count)
    except (ValueError, OSError) as error:  # a socket closed under the reader, a timeout
        raise EOFError("the feed closed (%s)" % error)
    if data is None or len(data) < count:
        raise EOFError("the feed closed")
    return data


class Watcher:
    """A WebSocket client of the feed: the handshake, then whole messages."""

    def __init__(self, port, host="127.0.0.1"):
        self.sock = socket.create_connection((host, port), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall(FEED_REQUEST.format(key).encode())
        # Read through a buffer: a message costs a system call or two, not one for each part.
        self.stream = self.sock.makefile("rb", buffering=1 << 16)
        head = b""
        while b"\r\n\r\n" not in head:
            line = self.stream.readline()
            if not line:
                raise EOFError("the feed closed before its answer")
            head += line
        self.status = head.split(b"\r\n")[0].decode()

    def message(self):
        """The next data message; pings are answered on the way, as a browser does."""
        data = b""
        while True:
            first, second = read_exactly(self.stream, 2)
            size = second & 0x7F
            if size == 126:
                size = struct.unpack(">H", read_exactly(self.stream, 2))[0]
            elif size == 127:
                size = struct.unpack(">Q", read_exactly(self.stream, 8))[0]
            opcode = first & 0x0F
            payload = read_exactly(self.stream, size)
            if opcode == 9:
                self.send(0x8A, payload)
                continue
            if opcode == 10:
                continue
            if opcode == 8:
                raise EOFError("closed: %d" % (struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else 0))
            data += payload
            if first & 0x80:
                return data

    def send(self, head, payload):
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(bytes([head, 0x80 | len(masked)]) + mask + masked)

    def send_text(self, text):
        self.send(0x81, text.encode())


def frame_of(message):
    """The fields of a frame message the test looks at."""
    kind, frame, skipped, keys, score, ships = struct.unpack_from("<BIIBih", message)
    has_view = message[1 + 4 + 4 + 1 + 4 + 2 + 4 + 4 + 4 + 1026]
    return {"kind": kind, "frame": frame, "skipped": skipped, "score": score, "ships": ships, "view": has_view,
            "number": message[28 + 1024]}


def main():
    parser = argparse.ArgumentParser(description="Watches a live page's feed.")
    parser.add_argument("port", type=int)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--seconds", type=float, default=3600)
    parser.add_argument("--never-read", action="store_true")
    options = parser.parse_args()
    watcher = Watcher(options.port, options.host)
    if not watcher.status.startswith("HTTP/1.1 101"):
        print("refused: " + watcher.status)
        return 1
    deadline = time.monotonic() + options.seconds
    if options.never_read:
        while time.monotonic() < deadline:
            time.sleep(0.2)
        return 0
    messages, last, skipped = 0, None, 0
    watcher.sock.settimeout(max(1.0, options.seconds))
    try:
        while time.monotonic() < deadline:
            message = watcher.message()
            messages += 1
            if message[0] == 2:
                last = frame_of(message)
                skipped = last["skipped"]
    except (EOFError, OSError):
        pass
    print("messages %d, last frame %s, skipped %d" % (messages, last["frame"] if last else "-", skipped))
    return 0


if __name__ == "__main__":
    sys.exit(main())
