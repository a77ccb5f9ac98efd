#!/usr/bin/env bash
# Sets up and builds, then plays one game: the arcade server on 127.0.0.1 and the player
# against it. Arguments go to the server (see build/arcade/arcade-server --help); its summary
# closes the game. The game is recorded (into build/play/ unless --record names a file) and
# turned into a replay page, whose path ends the run.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
build_dir=${BUILD_DIR:-build}

record=
previous=
for argument in "$@"; do
    case $argument in
        --record=*) record=${argument#--record=} ;;
    esac
    [ "$previous" = "--record" ] && record=$argument
    previous=$argument
done
server_arguments=("$@")
if [ -z "$record" ]; then
    mkdir -p "$build_dir/play"
    record=$build_dir/play/game.rec
    server_arguments+=(--record "$record")
fi
page=${record%.rec}.html

# The page of the first game recorded, even of a game cut short.
write_replay() {
    [ -s "$record" ] || return 0
    if "$build_dir/arcade/arcade-replay" "$record" -o "$page" > /dev/null; then
        echo "Replay: open file://$(realpath "$page")"
    fi
}

server_pid=
stop_server() {
    if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
        kill -INT "$server_pid" 2>/dev/null || true
        wait "$server_pid" 2>/dev/null || true
    fi
    server_pid=
}
trap stop_server EXIT
trap 'stop_server; write_replay; exit 130' INT TERM

"$build_dir/arcade/arcade-server" "${server_arguments[@]}" &
server_pid=$!
sleep 0.2  # let it bind; the player would retry after five seconds anyway
kill -0 "$server_pid" 2>/dev/null || { wait "$server_pid"; exit $?; }

player_status=0
"$build_dir/src/app/quorvane" 127.0.0.1 || player_status=$?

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
