#!/usr/bin/env bash
# Does the player keep up at higher frame rates? For each rate, two arcade-servers run at once:
# one on port 1979 against the player, one on another port against the echo client
# (bench/echo_client.cpp), which answers every frame at once with key 0. Both face the same
# stalls of the machine, so the echo client's late share is the machine's; what the player
# adds to it is the player's. Prints both late shares side by side and writes them as JSON.
#
#     bench/keeping_up.sh [--frames N] [--rates "60 120 240 480"] [--seed S]
#                         [--echo-port P] [--build DIR] [--json FILE] [--raise]
#                         [--recording off|on|both] [--watchers "0 1 8"] [--watcher-nice N]
#
# --watchers runs each game once per count given (default 0): above 0 the player serves its
# live feed (QUORVANE_WATCH=127.0.0.1:0) and that many tools/feed_watcher.py read it for the
# whole game, each message as a browser would, so what watching costs the player shows as late
# frames beside the echo client's. What each watcher read is printed and kept in the JSON, to
# show the feed really flowed: its messages (the player publishes its newest frame once a pass
# of its recorder's thread, about a hundred times a second whatever the rate) and the frames the
# feed skipped for it, a slow watcher's. The watchers are Python and take the machine's
# processors too, which the echo client's share of the same minute then also shows;
# --watcher-nice starts them at that nice value (default 0, the player's own thread's).
#
# The player's game runs N frames (default 7200); the echo client plays games back to back for
# as long as the player's lasts (a ship that never moves is lost now and then), and its share
# is taken over all of them. Port 1979 must be free: the player knows no other.
#
# The player's network thread and the echo client raise their priority alike: to nice -20
# where the process may set any nice value, else as far as RLIMIT_NICE allows, which by Linux's
# default is nothing. --raise sets both to nice -20 from outside (renice, which needs the
# privilege to do so); the player's own thread stays as it is.
set -euo pipefail
cd "$(dirname "$0")/.."

frames=7200
rates="60 120 240 480"
seed=1
echo_port=19791
build=build
json=out/keeping_up.json
raise=0
recording=off
watcher_counts=0
watcher_nice=0
while [ $# -gt 0 ]; do
    case $1 in
        --frames) frames=$2; shift 2 ;;
        --rates) rates=$2; shift 2 ;;
        --seed) seed=$2; shift 2 ;;
        --echo-port) echo_port=$2; shift 2 ;;
        --build) build=$2; shift 2 ;;
        --json) json=$2; shift 2 ;;
        --raise) raise=1; shift ;;
        --recording) recording=$2; shift 2 ;;
        --watchers) watcher_counts=$2; shift 2 ;;
        --watcher-nice) watcher_nice=$2; shift 2 ;;
        -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) echo "keeping_up.sh: unknown argument $1" >&2; exit 1 ;;
    esac
done
server=$build/arcade/arcade-server
player=$build/src/app/quorvane
echo_client=$build/bench/echo-client
for program in "$server" "$player" "$echo_client"; do
    [ -x "$program" ] || { echo "keeping_up.sh: $program is not built" >&2; exit 1; }
done
work=$(mktemp -d)
mkdir -p "$(dirname "$json")"

pids=()
stop_all() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap 'stop_all; rm -rf "$work"' EXIT

# The first number after "key": in a summary's "total" object.
total_of() { sed -n '/"total"/,$p' "$1" | grep -o "\"$2\": [0-9]*" | head -1 | grep -o '[0-9]*$'; }
# The first game's value of a key.
first_of() { grep -o "\"$2\": [0-9]*" "$1" | head -1 | grep -o '[0-9]*$'; }
share() { awk -v late="$1" -v frames="$2" 'BEGIN { printf "%.5f", (frames > 0 ? late / frames : 0) }'; }

case $recording in
    off) modes="off" ;;
    on) modes="on" ;;
    both) modes="off on" ;;
    *) echo "keeping_up.sh: --recording is off, on or both" >&2; exit 1 ;;
esac
for count in $watcher_counts; do
    [[ $count =~ ^[0-9]+$ ]] || { echo "keeping_up.sh: --watchers takes counts, such as \"0 1 8\"" >&2; exit 1; }
done

printf '%6s %4s %5s  %8s %8s %9s  %8s %8s %9s  %11s  %s\n' fps rec watch frames late share "echo frm" late share \
    "player/echo" "each watcher: messages/skipped"
entries=()
for fps in $rates; do
for mode in $modes; do
for watchers in $watcher_counts; do
    run=$fps-$mode-$watchers
    # Another program may hold a port for a while: try again for up to a minute.
    for attempt in $(seq 12); do
        "$server" --port 1979 --fps "$fps" --frames "$frames" --seed "$seed" --quiet \
            --json "$work/player-$run.json" > "$work/player-server-$run.txt" 2>&1 &
        player_server=$!
        "$server" --port "$echo_port" --fps "$fps" --frames "$frames" --seed "$seed" \
            --games 1000000 --quiet --json "$work/echo-$run.json" > "$work/echo-server-$run.txt" 2>&1 &
        echo_server=$!
        pids=("$player_server" "$echo_server")
        sleep 0.3
        kill -0 "$player_server" 2>/dev/null && kill -0 "$echo_server" 2>/dev/null && break
        stop_all
        wait "$player_server" "$echo_server" 2>/dev/null || true
        if [ "$attempt" -eq 12 ]; then
            echo "keeping_up.sh: a server did not start (is port 1979 or $echo_port in use?)" >&2
            cat "$work"/*-server-"$run".txt >&2
            exit 1
        fi
        sleep 5
    done
    "$echo_client" 127.0.0.1 "$echo_port" > "$work/echo-client-$run.txt" 2>&1 &
    echo_pid=$!
    pids+=("$echo_pid")
    player_record=
    [ "$mode" = on ] && player_record=$work/player-$run.rec
    watch=
    [ "$watchers" -gt 0 ] && watch=127.0.0.1:0
    QUORVANE_RECORD=$player_record QUORVANE_WATCH=$watch timeout $((frames / fps + 60)) "$player" 127.0.0.1 \
        > "$work/player-$run.txt" 2>&1 &
    player_pid=$!
    pids+=("$player_pid")
    watcher_pids=()
    if [ "$watchers" -gt 0 ]; then
        # The player says where its page is before its game begins (five seconds at most).
        watch_port=
        for _ in $(seq 50); do
            watch_port=$(sed -n 's|^Watch: http://[^/]*:\([0-9]*\)/.*|\1|p' "$work/player-$run.txt" | head -1)
            [ -n "$watch_port" ] && break
            sleep 0.1
        done
        [ -n "$watch_port" ] || {
            echo "keeping_up.sh: the player served no live page at $fps fps" >&2
            cat "$work/player-$run.txt" >&2
            exit 1
        }
        for watcher in $(seq "$watchers"); do
            nice -n "$watcher_nice" python3 tools/feed_watcher.py "$watch_port" --seconds $((frames / fps + 60)) \
                > "$work/watcher-$run-$watcher.txt" 2>&1 &
            watcher_pids+=($!)
        done
        pids+=("${watcher_pids[@]}")
    fi
    if [ "$raise" -eq 1 ]; then
        # The process id names the main thread alone: the player's network thread.
        sleep 0.05
        renice -n -20 -p "$echo_pid" > /dev/null
        renice -n -20 -p "$(pgrep -P "$player_pid" -x quorvane)" > /dev/null
    fi
    wait "$player_pid" || {
        echo "keeping_up.sh: the player failed at $fps fps" >&2
        cat "$work/player-$run.txt" >&2
        exit 1
    }
    wait "$player_server"
    # The player's game is over: end the echo client's running game with its summary.
    kill -TERM "$echo_server"
    wait "$echo_server" || true
    kill "$echo_pid" 2>/dev/null || true
    wait "$echo_pid" 2>/dev/null || true
    # The feed closes with the player's game, and the watchers with it (ten seconds at most).
    for _ in $(seq 100); do
        alive=0
        for pid in "${watcher_pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
        [ "$alive" -eq 0 ] && break
        sleep 0.1
    done
    for pid in "${watcher_pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
    pids=()
    # What each watcher read (its last line: "messages N, last frame F, skipped K"): the
    # messages, and the frames the feed skipped for it since it came.
    watcher_messages=()
    watcher_skipped=()
    for watcher in $(seq "$watchers"); do
        said=$(grep '^messages ' "$work/watcher-$run-$watcher.txt" | tail -1 || true)
        count=$(sed -n 's/^messages \([0-9]*\),.*/\1/p' <<< "$said")
        skipped=$(sed -n 's/.*skipped \([0-9]*\)$/\1/p' <<< "$said")
        watcher_messages+=("${count:-0}")
        watcher_skipped+=("${skipped:-0}")
    done
    messages_list=$(IFS=,; echo "${watcher_messages[*]}")
    skipped_list=$(IFS=,; echo "${watcher_skipped[*]}")
    read_list=
    for i in "${!watcher_messages[@]}"; do read_list+="${read_list:+ }${watcher_messages[$i]}/${watcher_skipped[$i]}"; done

    p_frames=$(total_of "$work/player-$run.json" frames)
    p_late=$(total_of "$work/player-$run.json" late_frames)
    e_frames=$(total_of "$work/echo-$run.json" frames)
    e_late=$(total_of "$work/echo-$run.json" late_frames)
    p_share=$(share "$p_late" "$p_frames")
    e_share=$(share "$e_late" "$e_frames")
    ratio=$(awk -v p="$p_share" -v e="$e_share" 'BEGIN { if (e > 0) printf "%.2f", p / e; else print (p > 0 ? "inf" : "-") }')
    printf '%6s %4s %5s  %8s %8s %9s  %8s %8s %9s  %11s  %s\n' "$fps" "$mode" "$watchers" "$p_frames" "$p_late" \
        "$p_share" "$e_frames" "$e_late" "$e_share" "$ratio" "${read_list:--}"
    p_median=$(first_of "$work/player-$run.json" reply_median_ns)
    p_99=$(first_of "$work/player-$run.json" reply_percentile_99_ns)
    e_median=$(first_of "$work/echo-$run.json" reply_median_ns)
    e_99=$(first_of "$work/echo-$run.json" reply_percentile_99_ns)
    entries+=("$(printf '    {"fps": %s, "recorded": %s, "watchers": %s, "watcher_nice": %s, "watcher_messages": [%s], "watcher_skipped": [%s],\n     "player": {"frames": %s, "late_frames": %s, "late_share": %s, "reply_median_ns": %s, "reply_percentile_99_ns": %s},\n     "echo": {"frames": %s, "late_frames": %s, "late_share": %s, "reply_median_ns": %s, "reply_percentile_99_ns": %s}}' \
        "$fps" "$([ "$mode" = on ] && echo true || echo false)" "$watchers" "$watcher_nice" "$messages_list" "$skipped_list" "$p_frames" "$p_late" "$p_share" "${p_median:-0}" "${p_99:-0}" \
        "$e_frames" "$e_late" "$e_share" "${e_median:-0}" "${e_99:-0}")")
done
done
done

{
    printf '{"frames": %s, "seed": %s, "raised": %s, "date": "%s",\n "rates": [\n' \
        "$frames" "$seed" "$([ "$raise" -eq 1 ] && echo true || echo false)" "$(date +%Y-%m-%d)"
    for i in "${!entries[@]}"; do
        [ "$i" -gt 0 ] && printf ',\n'
        printf '%s' "${entries[$i]}"
    done
    printf '\n ]}\n'
} > "$json"
echo "wrote $json"
