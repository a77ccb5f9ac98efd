#!/usr/bin/env bash
# The tournament on this machine, from a tree whose path holds a space, run from elsewhere:
# six seeds over the default shard are two runs of three; a run whose player warned (exit 2)
# still counts; a run that fails leaves its seeds missing, named under the table, the other
# games merged and equal to direct runs, and the exit code 1; a signal ends it at once; no
# temporary file is left on any of these exits.
#   tournament_local.sh ARCADE_MATCH TOURNAMENT_SH TOURNAMENT_GAMES_PY WORK_DIR
set -euo pipefail
export LC_ALL=C
match=$(realpath "$1")
tournament=$2
games=$3
work=$4
# shellcheck source=arcade/match/tests/tournament_test_lib.sh
source "$(dirname "$0")/tournament_test_lib.sh"
rm -rf "$work" && mkdir -p "$work/tmp" "$work/user dir"
direct_runs "$match" 1 2

# The match runner with faults, chosen by TOURNAMENT_FAULT: "warn" ends every run with exit 2
# after its games, as when the player warned; "seed 3" fails the runs that hold seed 3.
tree="$work/tree with space"
make_tree "$tree" "$tournament"
printf -v real '%q' "$match"
cat >"$tree/build/arcade/arcade-match" <<EOF
#!/usr/bin/env bash
case "\${TOURNAMENT_FAULT:-}: \$* " in
  "seed 3:"*" --seed 3 "*) echo "arcade-match: no games here (test)" >&2; exit 1 ;;
  "warn:"*) $real "\$@" || exit; echo "arcade-match: the player warned (test)" >&2; exit 2 ;;
  *) exec $real "\$@" ;;
esac
EOF
chmod +x "$tree/build/arcade/arcade-match"
# threads_row OUTPUT THREADS: the table's row of this thread count on variant 0.
threads_row() { awk -v t="$2" '$1 == t && $2 == 0 && NF == 8' "$1"; }

# Warned runs count; --out is taken from where the user stands; one thread count, no seeds won.
status=0
(cd "$work/user dir" && TMPDIR=$work/tmp TOURNAMENT_FAULT=warn "$tree/scripts/tournament.sh" \
  --seeds 1-6 --player-threads 1 --frames 300 --out results) >"$work/warn.out" 2>"$work/warn.err" || status=$?
[ "$status" -eq 0 ] || { cat "$work/warn.err"; fail "warned runs: exit $status"; }
out="$work/user dir/results"
[ ! -e "$tree/results" ] || fail "--out was taken from the tree"
printf '1 0 1 3\n1 0 4 3\n' | cmp - "$out/runs.txt" || fail "six seeds by five are not two runs of three"
python3 "$games" "$out/tournament.json" 1-6 "$work/direct-1.json"
contains "$work/warn.err" "run 1 of 2 played on local"
contains "$work/warn.err" "run 2 of 2 played on local"
contains "$work/warn.out" "6 of 6 games"
[ "$(threads_row "$work/warn.out" 1 | awk '{ print $8 }')" = - ] ||
  fail "seeds won where one thread count played alone: $(threads_row "$work/warn.out" 1)"
no_temporary_files "$work/tmp"

# A run that fails: its seeds are missing, the rest merged, exit 1.
status=0
TMPDIR=$work/tmp TOURNAMENT_FAULT='seed 3' "$tree/scripts/tournament.sh" --seeds 1-4 --shard 1 \
  --player-threads 1,2 --frames 300 --out "$work/failed" >"$work/failed.out" 2>"$work/failed.err" || status=$?
[ "$status" -eq 1 ] || { cat "$work/failed.out" "$work/failed.err"; fail "missing games: exit $status"; }
python3 "$games" "$work/failed/tournament.json" 1,2,4 "$work/direct-1.json" "$work/direct-2.json"
contains "$work/failed.out" "6 of 8 games"
for threads in 1 2; do
  contains "$work/failed.out" "missing: threads $threads, variant 0, seed 3 (on local: arcade-match: no games here (test))"
  contains "$work/failed.err" "failed on local (exit 1): threads $threads, variant 0, seed 3"
  [[ $(threads_row "$work/failed.out" "$threads" | awk '{ print $8 }') =~ ^[0-9]+%$ ]] ||
    fail "no seeds won where both thread counts played: $(threads_row "$work/failed.out" "$threads")"
done
no_temporary_files "$work/tmp"

# A signal in the middle of long games ends the tournament and its runs at once.
TMPDIR=$work/tmp "$tree/scripts/tournament.sh" --seeds 1-100 --frames 17999 --out "$work/stopped" >/dev/null 2>&1 &
pid=$!
ended() { ! kill -0 "$pid" 2>/dev/null; }
runs_ended() { ! pgrep -f -- "--frames 17999 --json /dev/fd/3" >/dev/null; }
within 100 test -s "$work/stopped/joblog" || fail "the long tournament did not start"
kill -TERM "$pid"
if ! within 50 ended; then
  for child in $(pgrep -P "$pid"); do kill -TERM "$child" 2>/dev/null || true; done
  kill -KILL "$pid"
  fail "the tournament went on for 5 s after a signal"
fi
status=0
wait "$pid" || status=$?
[ "$status" -eq 143 ] || fail "stopped tournament: exit $status"
# The runs got the signal too; on a busy machine the last of them may take a moment to be gone.
within 50 runs_ended || fail "runs went on for 5 s after the tournament stopped"
no_temporary_files "$work/tmp"
echo "local tournament: even runs, warned runs kept, missing seeds named, stopped at once"
