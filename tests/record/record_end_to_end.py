#!/usr/bin/env python3
"""The player's own recording (QUORVANE_RECORD) with the real player and the real server on
127.0.0.1:1979.

- A path that cannot be written and a disk that fills up (a small tmpfs where this user may
  mount one, /dev/full otherwise) leave the game as it is: one console line for the path, the
  exit code 0 and the score of the same seed played unrecorded. Over real UDP the score is the
  same only where no frame was late in either game (the server counts them), and even then a
  machine busy with other tests may change a game: each frame is answered with the best key the
  two player threads proposed by the next frame, so a proposal that comes a little later plays
  another game (under the sanitizers on a loaded machine, three ways in five games). A pair with
  late frames or different scores is played again, four times at most; a case passes once a
  recorded game without late frames scored as one of the unrecorded games without late frames
  did, fails where none did, and says so when no game came out without late frames. A recorder
  that disturbed the game would do so every time.
- Killed with SIGKILL at a random frame of a game under way, the player leaves a file that
  arcade-replay reads, alone and beside the server's recording, whose last frame came within a
  second of the kill.

    record_end_to_end.py SERVER PLAYER REPLAY WORK
"""

import json
import os
import random
import select
import shutil
import signal
import struct
import subprocess
import sys
import time
import zlib

SEED = 5
FRAMES = 300
READY_SECONDS = 10


def fail(message):
    print("FAILED:", message, flush=True)
    sys.exit(1)


def start_server(server, work, name, frames, extra=()):
    """The server, once it says it listens."""
    summary = os.path.join(work, f"{name}.json")
    process = subprocess.Popen([server, "--seed", str(SEED), "--frames", str(frames), "--json", summary, *extra],
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    deadline = time.monotonic() + READY_SECONDS
    while time.monotonic() < deadline:
        ready, _, _ = select.select([process.stdout], [], [], 0.1)
        if ready:
            line = process.stdout.readline()
            if line.startswith("Listening on"):
                return process, summary
            if not line and process.poll() is not None:
                break
    process.kill()
    fail(f"the server did not say it listens ({name})")


def finish_server(process, summary):
    process.communicate(timeout=60)
    with open(summary) as file:
        total = json.load(file)["games"][0]
    return total


def play(server, player, work, name, record=None):
    """One game; the player's exit code, its lines, the score and late frames the server counted."""
    process, summary = start_server(server, work, name, FRAMES)
    env = dict(os.environ)
    env.pop("QUORVANE_RECORD", None)
    if record is not None:
        env["QUORVANE_RECORD"] = record
    result = subprocess.run([player, "127.0.0.1"], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            text=True, timeout=FRAMES / 60 + 60)
    game = finish_server(process, summary)
    print(f"{name}: exit {result.returncode}, score {game['score']}, late frames {game['late_frames']}", flush=True)
    return result.returncode, result.stdout, game["score"], game["late_frames"]


def last_frame_time(path):
    """The time of the last frame datagram in the whole chunks of a player's recording."""
    data = open(path, "rb").read()
    at, last = 8, None
    while at + 8 <= len(data):
        length, raw = struct.unpack_from("<II", data, at)
        if at + 8 + length > len(data):
            break
        records = zlib.decompress(data[at + 8:at + 8 + length])
        at += 8 + length
        i = 0
        while i < len(records):
            tag = chr(records[i])
            i += 1
            if tag in "FG":
                last = struct.unpack_from("<q", records, i + 4)[0]
                i += 12 + 1026
            elif tag == "K":
                i += 11
            elif tag == "T":
                i += 11 + struct.unpack_from("<H", records, i + 9)[0]
            elif tag == "I":
                i += 9 + records[i + 8]
            elif tag == "B":
                i += 5
            elif tag == "D":
                i += 24
            elif tag == "P":
                i += 64  # the view's fixed fields, then its track count
                i += 1 + records[i] * 19
            else:
                fail(f"unknown record {tag!r} in {path}")
    return last


def small_disk(work):
    """A directory on a tmpfs of 16 KiB (about half a game of the recording), or None where this user may not mount one."""
    mount = os.path.join(work, "small")
    os.makedirs(mount)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=16k", "tmpfs", mount],
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
        return mount
    return None


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    server, player, replay, work = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    # --- A path that cannot be written, a disk that fills up ---------------------------
    disk = small_disk(work)
    full_path = os.path.join(disk, "player.rec") if disk else "/dev/full"
    try:
        cases = [("unwritable", os.path.join(work, "no-such-folder", "player.rec")), ("full disk", full_path)]
        unrecorded = []  # the games played unrecorded; a clean one serves the next case too
        fresh_base = True
        for name, path in cases:
            differed = []
            scored = set()  # the recorded games' scores without late frames
            for attempt in range(5):
                if fresh_base or unrecorded[-1][3] != 0:
                    unrecorded.append(play(server, player, work, f"unrecorded-{len(unrecorded)}"))
                    fresh_base = False
                base_exit, _, base_score, base_late = unrecorded[-1]
                exit_code, lines, score, late = play(server, player, work, f"{name}-{attempt}".replace(" ", "-"), path)
                if base_exit != 0 or exit_code != 0:
                    print(lines)
                    fail(f"{name}: exit {exit_code}, unrecorded {base_exit}")
                said = [line for line in lines.splitlines() if line.startswith("Recording:")]
                if name == "unwritable" and len(said) != 1:
                    fail(f"{name}: {len(said)} lines about the recording, not one")
                if late == 0:
                    scored.add(score)
                clean_bases = {game[2] for game in unrecorded if game[3] == 0}
                if scored & clean_bases:
                    break
                if base_late != 0 or late != 0:
                    print(f"{name}: late frames in a game, played again", flush=True)
                    continue
                differed.append(f"{score} against {base_score}")
                fresh_base = True
                print(f"{name}: score {score}, unrecorded {base_score}, without late frames: played again",
                      flush=True)
            else:
                if differed:
                    fail(f"{name}: no game without late frames scored as an unrecorded one did ({', '.join(differed)})")
                print(f"{name}: never a pair without late frames; the scores were not compared", flush=True)
            if name == "full disk" and disk and os.path.getsize(path) > 8:
                if subprocess.run([replay, path, "-o", os.path.join(work, "full.html")]).returncode != 0:
                    fail("arcade-replay cannot read what fitted on the full disk")
    finally:
        if disk:
            subprocess.run(["umount", disk])

    # --- SIGKILL at a random frame -----------------------------------------------------------
    record = os.path.join(work, "killed.rec")
    server_record = os.path.join(work, "server.rec")
    process, summary = start_server(server, work, "killed", 3600, ["--record", server_record])
    env = dict(os.environ, QUORVANE_RECORD=record)
    victim = subprocess.Popen([player, "127.0.0.1"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The kill comes at a random frame of a game under way: once the recording holds its first
    # frame (a slow build may take seconds to get there), then 1 to 6 seconds later.
    deadline = time.monotonic() + READY_SECONDS * 3
    while not (os.path.exists(record) and last_frame_time(record) is not None):
        if time.monotonic() > deadline or victim.poll() is not None:
            victim.kill()
            process.kill()
            fail("the player's recording never held a frame")
        time.sleep(0.05)
    time.sleep(random.uniform(1.0, 6.0))
    killed_at = int(time.monotonic() * 1e6)
    victim.send_signal(signal.SIGKILL)
    victim.wait()
    process.send_signal(signal.SIGINT)
    process.communicate(timeout=60)

    for arguments in ([record], [record, "--truth", server_record]):
        if subprocess.run([replay, *arguments, "-o", os.path.join(work, "killed.html")]).returncode != 0:
            fail(f"arcade-replay cannot read {' '.join(arguments)}")
    last = last_frame_time(record)
    if last is None:
        fail("the killed player's recording holds no frame")
    print(f"killed: the last frame recorded came {(killed_at - last) / 1e3:.0f} ms before the kill", flush=True)
    if killed_at - last > 1_000_000:
        fail("the recording ends more than a second before the kill")
    print("recorded as it should")
    return 0


if __name__ == "__main__":
    sys.exit(main())
