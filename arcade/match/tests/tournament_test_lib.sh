# shellcheck shell=bash
# Helpers of the tournament's tests, sourced by them after setting $work.
# shellcheck disable=SC2154 # $work is set by the test
fail() { echo "FAIL: $*" >&2; exit 1; }

# contains FILE TEXT: a line of the file holds this text.
contains() {
  grep -qF -- "$2" "$1" || { echo "--- $1:" >&2; cat "$1" >&2; fail "no line of $1 holds: $2"; }
}

# within TENTHS COMMAND...: runs COMMAND every tenth of a second until it succeeds, TENTHS times
# at most; its status is that of the last run.
within() {
  local tenths=$1 i
  shift
  for ((i = 1; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}

# no_temporary_files DIR: the tournament left nothing in its TMPDIR.
no_temporary_files() {
  local left
  left=$(ls -A "$1")
  [ -z "$left" ] || fail "temporary files left in $1: $left"
}

# make_tree DIR TOURNAMENT: a tree of the tournament's front script and the program beside it,
# its arcade-match still to be put in DIR/build/arcade/arcade-match.
make_tree() {
  mkdir -p "$1/scripts" "$1/build/arcade"
  cp "$2" "$1/scripts/tournament.sh"
  cp "$(dirname "$2")/tournament.py" "$1/scripts/tournament.py"
}

# direct_runs MATCH THREADS... : the direct games of seeds 1-6, 300 frames, in
# $work/direct-THREADS.json, to hold the tournaments' merged games against.
direct_runs() {
  local match=$1 threads
  shift
  for threads in "$@"; do
    "$match" --no-report --player-threads "$threads" --seed 1 --games 6 --frames 300 \
      --json "$work/direct-$threads.json" >/dev/null
  done
}
