#!/usr/bin/env bash
# The same seed gives the same games, the same recording and the same report, whether the games
# are played one at a time or side by side, whether the report is made or not, and whether
# the games are recorded or not.
set -euo pipefail
match=$1
work=$2
rm -rf "$work" && mkdir -p "$work"
"$match" --games 2 --seed 3 --frames 500 --player-threads 2 --jobs 2 --record "$work/a.rec" --json "$work/a.json" > "$work/a.txt"
"$match" --games 2 --seed 3 --frames 500 --player-threads 2 --jobs 1 --record "$work/b.rec" --json "$work/b.json" > "$work/b.txt"
"$match" --games 2 --seed 3 --frames 500 --player-threads 2 --no-report --record "$work/n.rec" --json "$work/n.json" > "$work/n.txt"
"$match" --games 2 --seed 3 --frames 500 --player-threads 2 --json "$work/u.json" > "$work/u.txt"
cat "$work/a.txt"
# Decision times differ from run to run: they stand on lines of their own, left out here.
timeless() { grep -v -e '^  decision time' -e '"decision_' "$1"; }
cmp "$work/a.rec" "$work/b.rec"
cmp "$work/a.rec" "$work/n.rec"
cmp <(timeless "$work/a.json") <(timeless "$work/b.json")
cmp <(timeless "$work/a.txt") <(timeless "$work/b.txt")
# Recording the player's views changes nothing in the games.
cmp <(timeless "$work/a.json") <(timeless "$work/u.json")
cmp <(timeless "$work/a.txt") <(timeless "$work/u.txt")
# Without the report: the same summary lines, and no report lines.
cmp <(grep -e '^game ' -e '^total ' "$work/a.txt") "$work/n.txt"
[ "$(grep -c '^game ' "$work/a.txt")" -eq 2 ] || { echo "expected two game lines"; exit 1; }
[ "$(grep -c '^  tracks: ' "$work/a.txt")" -eq 3 ] || { echo "expected a report for each game and the total"; exit 1; }
# Two player threads: the times of each, for each game and the total.
[ "$(grep -c '^  decision time' "$work/a.txt")" -eq 6 ] || { echo "expected decision times"; exit 1; }
[ -s "$work/a.rec" ] || { echo "empty recording"; exit 1; }
# A different seed plays a different game.
"$match" --games 1 --seed 4 --frames 500 --record "$work/c.rec" > /dev/null
if cmp -s <(head -c 4000 "$work/a.rec") <(head -c 4000 "$work/c.rec"); then
    echo "seeds 3 and 4 gave the same recording"; exit 1
fi
echo "same seed, same recording"
