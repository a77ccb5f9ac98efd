#!/usr/bin/env bash
# The same seed gives the same games and the same recording, whether the games are played one
# at a time or side by side.
set -euo pipefail
match=$1
work=$2
rm -rf "$work" && mkdir -p "$work"
"$match" --games 2 --seed 3 --frames 500 --jobs 2 --record "$work/a.rec" --json "$work/a.json" > "$work/a.txt"
"$match" --games 2 --seed 3 --frames 500 --jobs 1 --record "$work/b.rec" --json "$work/b.json" > "$work/b.txt"
cat "$work/a.txt"
cmp "$work/a.rec" "$work/b.rec"
cmp "$work/a.json" "$work/b.json"
cmp "$work/a.txt" "$work/b.txt"
[ "$(grep -c '^game ' "$work/a.txt")" -eq 2 ] || { echo "expected two game lines"; exit 1; }
[ -s "$work/a.rec" ] || { echo "empty recording"; exit 1; }
# A different seed plays a different game.
"$match" --games 1 --seed 4 --frames 500 --record "$work/c.rec" > /dev/null
if cmp -s <(head -c 4000 "$work/a.rec") <(head -c 4000 "$work/c.rec"); then
    echo "seeds 3 and 4 gave the same recording"; exit 1
fi
echo "same seed, same recording"
