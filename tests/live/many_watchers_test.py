#!/usr/bin/env python3
"""A watched game plays as the unwatched one does: the real player and the real server on
127.0.0.6, a one-minute game (3,600 frames at 60 a second).

The watched game has eight watchers of the player's feed, seven that read every message and one
that never reads, and a ninth that must be refused with HTTP 503 while the eight are there. The
player must exit 0, the readers must see the game to its end and the watched game must play as
well as the same seed unwatched. Over real UDP the same seed does not always play the same game,
even where the server counted no late frame in either: the client times its key datagrams
against the frames' rhythm, and on this two-core machine the same seed has scored 21,730,
21,520, 21,410 and 21,830 without a late frame, watched and unwatched alike. So a pair without
late frames passes where the watched score is within 5 % of the unwatched one (and says so where
it is the very same); a pair with late frames, or one further apart, is played again, four times
at most. The test fails when every pair without late frames was further apart, and says so when
no pair came out without late frames.
Unwatched, the player makes nothing of the watch: a few seconds into the game it holds one
socket (its UDP one), and the watched player holds more threads than it (the thread that reads
the rings and the one that serves the page).

    many_watchers_test.py SERVER PLAYER WORK
"""

import json
import os
import shutil
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools"))
from feed_watcher import Watcher, frame_of  # noqa: E402
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from program_lines import ProgramLines  # noqa: E402

ADDRESS = "127.0.0.6"
SEED = 7
FRAMES = 3600
READERS = 7
SCORE_SPREAD_PERCENT = 5  # the real-UDP spread of one seed's score without late frames


def threads_and_sockets(pid):
    """The threads a process runs and the sockets it holds, from /proc."""
    threads = len(os.listdir("/proc/%d/task" % pid))
    sockets = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            sockets += os.readlink("/proc/%d/fd/%s" % (pid, fd)).startswith("socket:")
        except OSError:
            pass
    return threads, sockets


def read_to_the_end(watcher, result):
    """Reads every message until the feed closes; keeps the last frame's number and count."""
    result["frames"] = 0
    try:
        watcher.message()  # the shapes
        while True:
            frame = frame_of(watcher.message())
            result["frames"] += 1
            result["last"] = frame["frame"]
    except (EOFError, OSError):
        pass


def play(server_program, player_program, work, name, watched, fail):
    """One game; the score and the late frames the server counted, and the threads and sockets
    of the player a few seconds into it."""
    summary = os.path.join(work, name + ".json")
    server = subprocess.Popen([server_program, "--bind", ADDRESS, "--seed", str(SEED), "--frames", str(FRAMES),
                               "--json", summary], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    ProgramLines(server).wait_for(r"^Listening on")
    env = dict(os.environ)
    env.pop("QUORVANE_WATCH", None)
    env.pop("QUORVANE_RECORD", None)
    if watched:
        env["QUORVANE_WATCH"] = "127.0.0.1:0"
    player = subprocess.Popen([player_program, ADDRESS], env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
    player_lines = ProgramLines(player)
    watchers, readers, results = [], [], []
    try:
        if watched:
            port = int(player_lines.wait_for(r"Watch: http://127\.0\.0\.1:(\d+)/").group(1))
            for _ in range(READERS):
                watcher = Watcher(port)
                result = {}
                reader = threading.Thread(target=read_to_the_end, args=(watcher, result))
                reader.start()
                watchers.append(watcher)
                readers.append(reader)
                results.append(result)
            stuck = Watcher(port)  # opens the feed and never reads it
            watchers.append(stuck)
            if not all(w.status.startswith("HTTP/1.1 101") for w in watchers):
                fail("%s: not every one of eight watchers was let in: %s" % (name, [w.status for w in watchers]))
            ninth = Watcher(port)
            print("%s: the ninth watcher: %s" % (name, ninth.status), flush=True)
            if not ninth.status.startswith("HTTP/1.1 503"):
                fail("%s: the ninth watcher was answered %r, not 503" % (name, ninth.status))
            ninth.sock.close()
        else:
            player_lines.wait_for(r"^Connected")
        time.sleep(3)
        held = threads_and_sockets(player.pid)
        print("%s: the player runs %d threads and holds %d sockets" % ((name,) + held), flush=True)
        player_lines.finish(FRAMES / 60 + 60)
        server.wait(timeout=60)
    finally:
        for process in (player, server):
            if process.poll() is None:
                process.kill()
        for reader in readers:
            reader.join(timeout=10)
        for watcher in watchers:
            watcher.sock.close()
    with open(summary) as file:
        game = json.load(file)["games"][0]
    print("%s: exit %d, score %d, late frames %d" % (name, player.returncode, game["score"], game["late_frames"]),
          flush=True)
    if player.returncode != 0:
        print(player_lines.text())
        fail("%s: the player exits %d" % (name, player.returncode))
    for number, result in enumerate(results):
        if result.get("last", 0) < FRAMES - 60:
            fail("%s: reader %d saw the feed stop at frame %s (%d frames)" % (
                name, number, result.get("last"), result.get("frames", 0)))
    return game["score"], game["late_frames"], held


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    server_program, player_program, work = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    failures = []

    def fail(what):
        print("FAILED: " + what, flush=True)
        failures.append(what)

    differed = []
    compared = False
    for attempt in range(5):
        base_score, base_late, (base_threads, base_sockets) = play(
            server_program, player_program, work, "unwatched-%d" % attempt, False, fail)
        score, late, (threads, sockets) = play(server_program, player_program, work, "watched-%d" % attempt, True, fail)
        if base_sockets != 1:
            fail("unwatched, the player holds %d sockets, not its UDP one alone" % base_sockets)
        if threads < base_threads + 2:
            fail("watched, the player runs %d threads, unwatched %d: no watch's threads?" % (threads, base_threads))
        if base_late or late:
            print("late frames in a game: played again", flush=True)
            continue
        compared = True
        if abs(score - base_score) * 100 <= base_score * SCORE_SPREAD_PERCENT:
            print("watched %d, unwatched %d, without late frames: %s" %
                  (score, base_score, "the same game" if score == base_score else "as well"), flush=True)
            differed = []
            break
        differed.append("%d against %d" % (score, base_score))
        print("watched %d, unwatched %d, without late frames: played again" % (score, base_score), flush=True)
    if differed:
        fail("every pair without late frames scored more than %d %% apart (%s)" %
             (SCORE_SPREAD_PERCENT, ", ".join(differed)))
    if not compared:
        print("never a pair without late frames; the scores were not compared", flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
