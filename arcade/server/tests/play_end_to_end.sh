#!/usr/bin/env bash
# The real player against the real server on 127.0.0.1:1979: a short game at twice the
# normal frame rate must play to its end, and the player must leave with exit code 0 on the
# game-over text.
set -uo pipefail
server=$1
player=$2
work=$3
rm -rf "$work" && mkdir -p "$work"
source "$(dirname "$0")/server_listening.sh"

"$server" --frames 600 --seed 1 --fps 120 --json "$work/summary.json" > "$work/server.txt" 2>&1 &
server_pid=$!
trap 'kill "$server_pid" 2>/dev/null' EXIT
wait_until_listening "$server_pid" "$work/server.txt" || exit 1

timeout 60 "$player" 127.0.0.1 > "$work/player.txt" 2> "$work/player_errors.txt"
player_status=$?
timeout 20 tail --pid="$server_pid" -f /dev/null
wait "$server_pid"
server_status=$?
trap - EXIT

echo "player (exit $player_status):"; cat "$work/player.txt" "$work/player_errors.txt"
echo "server (exit $server_status):"; cat "$work/server.txt"; cat "$work/summary.json" 2>/dev/null

fail() { echo "FAILED: $*"; exit 1; }
[ "$player_status" -eq 0 ] || fail "the player exited with $player_status"
[ "$server_status" -eq 0 ] || fail "the server exited with $server_status"
grep -q '^Connected to server\.$' "$work/player.txt" || fail "the player never connected"
grep -Eq '^Server: Game over, score [0-9]+\.$' "$work/player.txt" || fail "no game-over text"
[ ! -s "$work/player_errors.txt" ] || fail "the player wrote errors"
grep -q '"frames": 600' "$work/summary.json" || fail "the game did not run its 600 frames"
grep -q '"end": "match length reached"' "$work/summary.json" || fail "the game ended early"
grep -q '"player": "Quorvane"' "$work/summary.json" || fail "the player's name did not arrive"
# One key datagram a frame: the answers to the last frames, still on their way when the game
# ended, never count. A player slowed by a sanitizer on a busy machine may be a dozen frames
# behind when the game ends (at 120 frames a second): the answers it owes then are not asked.
python3 - "$work/summary.json" <<'PY' || fail "not one key datagram a frame"
import json, sys
game = json.load(open(sys.argv[1]))["games"][0]
keys, answered = game["keys_sent"], game["frames_answered"]
print(f"{keys} key datagrams after the first for {answered} frames answered")
assert answered >= 580 and answered <= keys <= answered + 1
PY
echo "played to the end"
