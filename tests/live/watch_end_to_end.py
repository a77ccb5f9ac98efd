#!/usr/bin/env python3
"""The live pages of a real game: the player's (QUORVANE_WATCH) and the server's (--watch).

The real server runs one game of 1,500 frames on 127.0.0.4 (an address of its own on
loopback) and the real player plays it, each serving its live page on a port the system
picks. While they play, a watcher reads each feed, and the player's page is sent a table of
requests it must refuse, each twice, and one request that comes a byte a second. The player
must play on to the end (exit 0, one key datagram a frame), say each kind of refusal in one
line, and its feed must carry frames that advance, with its view; the server's feed must carry
the game's own score.

    watch_end_to_end.py SERVER PLAYER WORK
"""

import os
import re
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from feed_watcher import Watcher, frame_of  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_lines import ProgramLines  # noqa: E402

ADDRESS = "127.0.0.4"
FRAMES = 1500



# Each request the page must refuse: what is sent, the status answered, the line said once.
REFUSED = [
    ("another path", b"GET /admin HTTP/1.1\r\nHost: here\r\n\r\n", "404", "refused a request for another path"),
    ("another method", b"PUT / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", "405", "refused a request other than GET"),
    ("the feed without a WebSocket", b"GET /feed HTTP/1.1\r\n\r\n", "426",
     "refused a request for the feed without a WebSocket"),
    ("not HTTP", b"\x00\x01\x02 hello\r\n\r\n", "400", "refused a malformed request"),
    ("a head too long", b"GET / HTTP/1.1\r\nX-Pad: " + b"p" * 20000 + b"\r\n\r\n", "431",
     "refused an oversized request"),
]
MESSAGE_LINE = "a WebSocket message (the page sends none)"
SLOW_LINE = "a request too slow to come"


def answer_to(port, request):
    with socket.create_connection(("127.0.0.1", port), timeout=10) as sock:
        sock.sendall(request)
        answer = b""
        while True:
            try:
                chunk = sock.recv(4096)
            except ConnectionResetError:
                break
            if not chunk:
                break
            answer += chunk
    return answer.decode("latin-1")


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    server_program, player_program, work = sys.argv[1:]
    os.makedirs(work, exist_ok=True)
    failures = []

    def expect(condition, what):
        print(("ok: " if condition else "FAILED: ") + what, flush=True)
        if not condition:
            failures.append(what)

    processes = []
    try:
        return play(server_program, player_program, processes, expect, failures)
    finally:
        for process in processes:
            if process.poll() is None:
                process.kill()


def play(server_program, player_program, processes, expect, failures):
    server = subprocess.Popen([server_program, "--bind", ADDRESS, "--seed", "5", "--frames", str(FRAMES),
                               "--watch", ADDRESS + ":0"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    processes.append(server)
    server_lines = ProgramLines(server)
    server_port = int(server_lines.wait_for(r"Watch: http://[0-9.]+:(\d+)/").group(1))
    player = subprocess.Popen([player_program, ADDRESS], env=dict(os.environ, QUORVANE_WATCH="127.0.0.1:0"),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    processes.append(player)
    player_lines = ProgramLines(player)
    player_port = int(player_lines.wait_for(r"Watch: http://127\.0\.0\.1:(\d+)/").group(1))

    # The slow request runs beside the rest: a byte a second, closed before its head is whole.
    slow_result = {}

    def slow():
        with socket.create_connection(("127.0.0.1", player_port), timeout=20) as sock:
            began = time.monotonic()
            try:
                for byte in b"GET / HTTP/1.1\r\nHost: here\r\n\r\n":
                    sock.sendall(bytes([byte]))
                    time.sleep(1)
                    if time.monotonic() - began > 8:
                        break
                slow_result["answer"] = sock.recv(100)
            except (ConnectionResetError, BrokenPipeError):
                slow_result["answer"] = b""
            slow_result["seconds"] = time.monotonic() - began
    slow_thread = threading.Thread(target=slow)
    slow_thread.start()

    page = answer_to(player_port, b"GET / HTTP/1.1\r\nHost: here\r\n\r\n")
    expect(page.startswith("HTTP/1.1 200") and "<canvas" in page and "/feed" in page,
           "the player's page is served whole at /")

    mine = Watcher(player_port)
    expect(mine.status.startswith("HTTP/1.1 101"), "the player's feed opens as a WebSocket")
    shapes = mine.message()
    expect(shapes[0] == 1 and shapes[2] == 0, "the player's feed begins with its shapes, the player's side")
    frames = [frame_of(mine.message()) for _ in range(120)]
    numbers = [f["frame"] for f in frames]
    expect(all(b > a for a, b in zip(numbers, numbers[1:])), "the player's frames advance")
    expect(sum(f["view"] for f in frames) >= 60, "most of the player's frames carry its view")
    expect(all((f["frame"] - f["number"]) % 256 == 0 for f in frames),
           "each frame's count agrees with the datagram's frame number")

    theirs = Watcher(server_port, ADDRESS)
    expect(theirs.message()[2] == 1, "the server's feed begins with its shapes, the server's side")
    truth = [frame_of(theirs.message()) for _ in range(60)]
    expect(truth[-1]["ships"] >= 0 and truth[-1]["view"] == 0, "the server's frames carry its ships and no view")

    # From here on both watchers read every message, to the end of the game.
    last = {"mine": frames[-1], "theirs": truth[-1]}

    def read_on(name, watcher):
        try:
            while True:
                last[name] = frame_of(watcher.message())
        except (EOFError, OSError):
            pass
    readers = [threading.Thread(target=read_on, args=(name, watcher)) for name, watcher in
               (("mine", mine), ("theirs", theirs))]
    for reader in readers:
        reader.start()

    for what, request, status, _ in REFUSED:
        for _ in range(2):
            answer = answer_to(player_port, request)
            expect(answer.startswith("HTTP/1.1 " + status), "%s: answered %s" % (what, status))
    for _ in range(2):
        talker = Watcher(player_port)
        talker.message()
        talker.send_text("hello")
        try:
            while True:
                talker.message()
        except EOFError as end:
            expect("1008" in str(end), "a watcher that sends a message is closed (%s)" % end)

    slow_thread.join()
    expect(slow_result.get("answer") == b"" and slow_result.get("seconds", 99) < 8,
           "a request coming a byte a second is closed (after %.1f s)" % slow_result.get("seconds", -1))

    # Both watchers have read on, as a page does, since their first frames.
    for reader in readers:
        reader.join(timeout=120)
    last_mine, last_truth = last["mine"], last["theirs"]

    player_text = player_lines.finish(120)
    server_text = server_lines.finish(60)
    print(player_text)
    print(server_text)
    expect(player.returncode == 0, "the player exits 0")
    game_over = re.search(r"Server: Game over, score (\d+)", player_text)
    expect(game_over is not None, "the game ran to its end")
    for _, _, _, line in REFUSED:
        expect(player_text.count(line) == 1, "said once: " + line)
    expect(player_text.count(MESSAGE_LINE) == 1, "said once: " + MESSAGE_LINE)
    expect(player_text.count(SLOW_LINE) == 1, "said once: " + SLOW_LINE)
    keys = re.search(r"key datagrams (\d+) for (\d+) frames answered", server_text)
    expect(keys is not None and int(keys.group(1)) == int(keys.group(2)) + 1,
           "one key datagram a frame, and the one that started the game")
    expect(last_mine["frame"] >= FRAMES - 10, "the player's feed ran to the game's end (frame %d)" % last_mine["frame"])
    if game_over:
        expect(last_truth["score"] == int(game_over.group(1)),
               "the server's feed ends on the game's score (%d)" % last_truth["score"])
    if failures:
        print("%d failed" % len(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
