#!/usr/bin/env bash
# The player at a round trip: twenty seeded games of the match runner at each one-way delay,
# with and without 4 ms of jitter and at 50 ms with 10 ms of it, with one and two player
# threads, and through the faulty network with and without the redundant key datagrams (also at
# a one-way delay of 25 ms). Writes one JSON report a run into the folder given
# (bench/results/round_trip by default) and prints a table.
#
#   bench/round_trip.sh [--seed N] [--games N] [--jobs N] [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
seed=1
games=20
jobs=$(nproc)
while [ $# -gt 0 ]; do
  case "$1" in
    --seed) seed=$2; shift 2 ;;
    --games) games=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    -h|--help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    -*) echo "round_trip.sh: unknown option $1 (--help lists them)" >&2; exit 1 ;;
    *) break ;;
  esac
done
out=${1:-bench/results/round_trip}
mkdir -p "$out"
match=${BUILD_DIR:-build}/arcade/arcade-match

run() {  # NAME THREADS REDUNDANT PATH
  local name=$1 threads=$2 redundant=$3 path=$4
  local network=()
  [ -n "$path" ] && network=(--network "$path")
  "$match" --games "$games" --seed "$seed" --jobs "$jobs" --player-threads "$threads" \
    --redundant-keys "$redundant" "${network[@]}" --json "$out/$name.json" > /dev/null || true
  python3 - "$out/$name.json" "$name" <<'PY'
import json, sys
total = json.load(open(sys.argv[1]))["total"]
r = total["report"]
share = lambda key: 100.0 * r[key]["share"]
print(f"{sys.argv[2]:34} score {total['score']:>9,}  lost {total['ships_lost']:>3}  "
      f"pixel {share('ship_pixel'):6.2f} %  heading {share('ship_heading'):6.2f} %  "
      f"velocity {share('ship_velocity'):6.2f} %  rocks {share('rocks_predicted'):6.2f} %  "
      f"keys {total.get('keys_per_frame', 0):.4f} a frame")
PY
}

for threads in 1 2; do
  for jitter in 0 4 10; do
    for latency in 0 10 25 50; do
      # 10 ms of jitter only where the path is long enough for it: at 50 ms each way.
      [ "$jitter" = 10 ] && [ "$latency" != 50 ] && continue
      path=""
      [ "$latency" != 0 ] && path="latency=$latency"
      [ "$jitter" != 0 ] && path="${path:+$path,}jitter=$jitter"
      run "threads${threads}_latency${latency}_jitter${jitter}" "$threads" 0 "$path"
    done
  done
done
faults=loss=0.1,duplicate=0.1,delay=0.1
for threads in 1 2; do
  for latency in 0 25; do
    for redundant in 0 1; do
      path=$faults
      [ "$latency" != 0 ] && path="latency=$latency,$faults"
      run "threads${threads}_latency${latency}_faults_redundant${redundant}" "$threads" "$redundant" "$path"
    done
  done
done
