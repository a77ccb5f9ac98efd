#!/usr/bin/env bash
# Plays many seeded games of the match runner, side by side for each player-thread count and
# arcade variant, sharded over GNU parallel (on this machine, or over the hosts of an
# --sshloginfile, each with this tree built at the same path), merges the shards' JSON into one
# summary and prints its table.
#
#   scripts/tournament.sh [--seeds A-B] [--player-threads 1,2] [--variants 0,1,2,3]
#                         [--frames N] [--shard N] [--jobs N] [--sshloginfile FILE] [--out DIR]
#
# --seeds: the seeds played (default 1-100), every one with each thread count on each variant;
# --shard: seeds per arcade-match run (default 5); --jobs: runs at once per host (default: the
# processors); --out: where the shards and the merged tournament.json go (default
# build/tournament). Each run plays without the report, so the same seed gives the same game.
set -euo pipefail
cd "$(dirname "$0")/.."

seeds=1-100
threads=1,2
variants=0
frames=18000
shard=5
jobs=
sshloginfile=
out=build/tournament
usage() { sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 1; }
while [ $# -gt 0 ]; do
  case "$1" in
    --seeds) seeds=$2; shift 2 ;;
    --player-threads) threads=$2; shift 2 ;;
    --variants) variants=$2; shift 2 ;;
    --frames) frames=$2; shift 2 ;;
    --shard) shard=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --sshloginfile) sshloginfile=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "tournament.sh: unknown argument $1" >&2; usage ;;
  esac
done
[[ $seeds =~ ^([0-9]+)-([0-9]+)$ ]] || { echo "tournament.sh: --seeds A-B" >&2; exit 1; }
first=${BASH_REMATCH[1]}
last=${BASH_REMATCH[2]}
[ "$first" -le "$last" ] || { echo "tournament.sh: --seeds A-B with A <= B" >&2; exit 1; }
[[ $threads =~ ^[12](,[12])*$ ]] || { echo "tournament.sh: --player-threads takes 1 and 2" >&2; exit 1; }
[[ $variants =~ ^[0-3](,[0-3])*$ ]] || { echo "tournament.sh: --variants takes 0 to 3" >&2; exit 1; }
[[ $shard =~ ^[1-9][0-9]*$ ]] || { echo "tournament.sh: --shard N" >&2; exit 1; }
command -v parallel >/dev/null || { echo "tournament.sh: GNU parallel is missing (scripts/setup.sh)" >&2; exit 1; }

match=$PWD/build/arcade/arcade-match
[ -x "$match" ] || { echo "tournament.sh: build first ($match)" >&2; exit 1; }

rm -rf "$out/shards"
mkdir -p "$out/shards"
# One line per run: thread count, variant, first seed, games.
runs=$out/runs.txt
: >"$runs"
for t in ${threads//,/ }; do
  for v in ${variants//,/ }; do
    for ((s = first; s <= last; s += shard)); do
      n=$((last - s + 1 < shard ? last - s + 1 : shard))
      echo "$t $v $s $n" >>"$runs"
    done
  done
done

parallel_options=(--colsep ' ' --halt now,fail=1)
[ -n "$jobs" ] && parallel_options+=(--jobs "$jobs")
[ -n "$sshloginfile" ] && parallel_options+=(--sshloginfile "$sshloginfile")
started=$(date +%s)
# Each run writes its JSON to standard output, which parallel brings back from any host.
# shellcheck disable=SC2016
parallel "${parallel_options[@]}" --results "$out/shards/{1}-{2}-{3}/" \
  'tmp=$(mktemp) && '"$match"' --no-report --player-threads {1} --variant {2} --seed {3} --games {4} --frames '"$frames"' --json "$tmp" >/dev/null && cat "$tmp" && rm -f "$tmp"' \
  :::: "$runs"
took=$(($(date +%s) - started))

python3 - "$out" "$took" <<'PY'
import glob, json, os, sys
out, took = sys.argv[1], int(sys.argv[2])
games = []
for path in sorted(glob.glob(os.path.join(out, "shards", "*", "stdout"))):
    name = os.path.basename(os.path.dirname(path))
    threads, variant, _ = name.split("-")
    with open(path) as f:
        for game in json.load(f)["games"]:
            game["player_threads"] = int(threads)
            game["variant"] = int(variant)
            games.append(game)
rows = {}
for g in games:
    r = rows.setdefault((g["player_threads"], g["variant"]), {"games": 0, "score": 0, "ships_lost": 0, "shots_fired": 0, "hits": 0, "frames": 0, "won": 0})
    for k in ("score", "ships_lost", "shots_fired", "hits", "frames"):
        r[k] += g[k]
    r["games"] += 1
# A seed is won by the thread count that scored most on it (on the same variant); ties go to none.
by_seed = {}
for g in games:
    by_seed.setdefault((g["variant"], g["seed"]), []).append(g)
for (variant, _), played in by_seed.items():
    best = max(p["score"] for p in played)
    winners = [p for p in played if p["score"] == best]
    if len(winners) == 1 and len(played) > 1:
        rows[(winners[0]["player_threads"], variant)]["won"] += 1
seeds_per_variant = {}
for (variant, seed) in by_seed:
    seeds_per_variant[variant] = seeds_per_variant.get(variant, 0) + 1
summary = {"seconds": took, "rows": [dict(player_threads=t, variant=v, **r) for (t, v), r in sorted(rows.items())], "games": games}
with open(os.path.join(out, "tournament.json"), "w") as f:
    json.dump(summary, f, indent=1)
print(f"{len(games)} games in {took} s; merged into {os.path.join(out, 'tournament.json')}")
print(f"{'threads':>7} {'variant':>7} {'games':>6} {'score/game':>11} {'lost/game':>10} {'shots/game':>11} {'hit share':>10} {'seeds won':>10}")
for (t, v), r in sorted(rows.items()):
    n = r["games"]
    hit = r["hits"] / r["shots_fired"] if r["shots_fired"] else 0.0
    won = r["won"] / seeds_per_variant[v]
    print(f"{t:>7} {v:>7} {n:>6} {r['score'] / n:>11.0f} {r['ships_lost'] / n:>10.2f} {r['shots_fired'] / n:>11.0f} {hit:>10.1%} {won:>10.0%}")
PY
