#!/usr/bin/env bash
# Sets up and builds the three programs it runs, then plays one game: the arcade server on
# 127.0.0.1 and the player against it. Arguments go to the server (see
# build/arcade/arcade-server --help); its summary closes the game. Both sides record the game:
# the server into build/play/game.rec (or the file --record names), the player its own view of
# it beside it (QUORVANE_RECORD, GAME.player.rec); the page that shows both, the game as it was
# and as the player believed it, is written beside them and its path ends the run.
#
# Both sides serve a live page of the game while it runs, at an address printed as it starts:
# the server at --watch 127.0.0.1:0 unless --watch is given, the player at
# QUORVANE_WATCH=127.0.0.1:0 unless QUORVANE_WATCH is set (set empty, the player serves none).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR=ON >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target quorvane arcade-server arcade-replay

record=
watch_given=0
previous=
server_arguments=()
for argument in "$@"; do
    case $argument in
        --record=*) record=${argument#--record=} ;;
        --watch|--watch=*) watch_given=1 ;;
    esac
    [ "$previous" = "--record" ] && record=$argument
    previous=$argument
    # The player is started once the server says it listens, which --quiet would keep quiet.
    [ "$argument" = "--quiet" ] || server_arguments+=("$argument")
done
if [ -z "$record" ]; then
    mkdir -p "$build_dir/play"
    record=$build_dir/play/game.rec
    server_arguments+=(--record "$record")
fi
[ "$watch_given" -eq 1 ] || server_arguments+=(--watch 127.0.0.1:0)
export QUORVANE_WATCH=${QUORVANE_WATCH-127.0.0.1:0}
player_record=${record%.rec}.player.rec
page=${record%.rec}.html
rm -f "$player_record"

# The page of the first game recorded, even of a game cut short: both sides where the player's
# recording is there, the server's alone otherwise.
write_replay() {
    [ -s "$record" ] || return 0
    local sides=("$record")
    [ -s "$player_record" ] && sides=("$player_record" --truth "$record")
    if "$build_dir/arcade/arcade-replay" "${sides[@]}" -o "$page" > /dev/null; then
        echo "Replay: open file://$(realpath "$page")"
    fi
}

server_log=$(mktemp)
server_pid=
stop_server() {
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
        kill -INT "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    server_pid=
}
trap 'stop_server; rm -f "$server_log"' EXIT
trap 'stop_server; write_replay; exit 130' INT TERM

"$build_dir/arcade/arcade-server" "${server_arguments[@]}" > >(tee "$server_log") 2>&1 &
server_pid=$!
# A datagram refused because nothing listens yet would end the player's run: it starts once
# the server says it listens (ten seconds at most).
for _ in $(seq 100); do
    grep -q '^Listening on' "$server_log" && break
    kill -0 "$server_pid" 2>/dev/null || { wait "$server_pid"; exit $?; }
    sleep 0.1
done
grep -q '^Listening on' "$server_log" || { echo "play.sh: the server did not say it listens" >&2; exit 1; }
# The server's page is announced on the line after it listens.
for _ in $(seq 10); do
    grep -q '^Watch: http' "$server_log" && break
    sleep 0.1
done
server_page=$(sed -n 's/^Watch: \(http.*\)/\1/p' "$server_log" | head -1)
[ -z "$server_page" ] || echo "Live, the game as the server runs it: $server_page"

# The player's output goes on to the terminal line by line, its page's address said after it.
player_status=0
QUORVANE_RECORD=$player_record "$build_dir/src/app/quorvane" 127.0.0.1 | {
    while IFS= read -r line || [ -n "$line" ]; do
        printf '%s\n' "$line"
        case $line in
            "Watch: http"*) echo "Live, the game as the player sees it: ${line#Watch: }" ;;
        esac
    done
} || player_status=${PIPESTATUS[0]}

# The game-over text ended the player; the server prints its summary and exits by itself.
# If the player failed instead, the server is stopped with the summary of the game so far.
if [ "$player_status" -ne 0 ]; then
    stop_server
    write_replay
    exit "$player_status"
fi
server_status=0
wait "$server_pid" || server_status=$?
server_pid=
write_replay
exit "$server_status"
