#!/usr/bin/env bash
# The real player against the real server on 127.0.0.1:1979 through a path with a steady
# one-way delay of 20 ms (a round trip of two to three frames): a steady round trip is no
# fault, so the player sends one key datagram a frame, and the keep-alive, asked for
# redundant key datagrams or not. (A machine that stalls makes answers late, which the player
# asked for them rightly takes as a fault; the server's late frames show it.)
set -uo pipefail
server=$1
player=$2
work=$3
frames=400  # past the keep-alive, five seconds in
source "$(dirname "$0")/server_listening.sh"
rm -rf "$work" && mkdir -p "$work"

fail() { echo "FAILED: $*"; exit 1; }

play() {  # NAME [ENVIRONMENT...]
  local name=$1
  shift
  "$server" --frames "$frames" --seed 3 --network latency=20 --json "$work/$name.json" > "$work/$name.server.txt" 2>&1 &
  local server_pid=$!
  wait_until_listening "$server_pid" "$work/$name.server.txt" || exit 1
  env "$@" timeout 60 "$player" 127.0.0.1 > "$work/$name.player.txt" 2>&1
  local player_status=$?
  timeout 20 tail --pid="$server_pid" -f /dev/null
  wait "$server_pid"
  local server_status=$?
  echo "== $name: player exit $player_status, server exit $server_status"
  cat "$work/$name.server.txt"
  [ "$player_status" -eq 0 ] || fail "$name: the player exited with $player_status"
  [ "$server_status" -eq 0 ] || fail "$name: the server exited with $server_status"
  grep -Eq '^Server: Game over, score [0-9]+\.$' "$work/$name.player.txt" || fail "$name: no game-over text"
  python3 - "$work/$name.json" "$frames" "$name" <<'PY' || exit 1
import json, sys
game = json.load(open(sys.argv[1]))["games"][0]
frames, name = int(sys.argv[2]), sys.argv[3]
keys = game["keys_sent"]
print(f"{name}: {keys} key datagrams after the first for {game['frames']} frames, path {game.get('network_path')}")
assert game["frames"] == frames, "the game did not run its frames"
assert game.get("network_path") == "latency=20", "the path is not named"
# One answer a frame and the keep-alive; the answers to the last frames still on their way
# when the game ended never count.
assert keys >= frames - 8, f"{keys} key datagrams for {frames} frames"
if name == "redundant" and game["late_frames"] > 0:
    # A tick that found no new answer (a machine that stalled) shows the player an echo that
    # did not move on by one: a fault, after which the redundant key datagrams rightly go out.
    print(f"{name}: {game['late_frames']} late frames: the link showed faults")
else:
    assert keys <= frames + 1, f"{keys} key datagrams for {frames} frames"
PY
}

play plain
play redundant QUORVANE_REDUNDANT_KEYS=1
echo "one key datagram a frame"
