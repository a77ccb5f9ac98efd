#!/usr/bin/env bash
# Sets up, builds and runs every test: in an ordinary build (build/), then with the address and
# undefined-behaviour sanitizers (build-asan/) followed by the fuzz targets built with clang
# under the same sanitizers (build-fuzz/, FUZZ_SECONDS each: 60 by default, 20 in CI), then the
# thread sanitizer (build-tsan/) over the tests of the code that runs on more than one thread.
# --quick runs the ordinary build only.
#
# The tests of a stage play real-time games that leave the processors mostly idle, so the next
# stage is built beside them at the lowest priority, its output kept in BUILD_DIR.log and shown
# where it fails.
set -euo pipefail
cd "$(dirname "$0")/.."

build() {
  local build_dir=$1
  shift
  printf '\n== building %s\n' "$build_dir"
  BUILD_DIR=$build_dir scripts/build.sh "$@"
}

run_tests() {
  printf '\n== tests in %s\n' "$1"
  ctest --test-dir "$1" --output-on-failure -j "$(nproc)"
}

# build_beside NAME COMMAND...: starts COMMAND at the lowest priority, its output in NAME.log.
beside=
beside_name=
build_beside() {
  beside_name=$1
  shift
  printf '\n== building %s beside the tests (%s.log)\n' "$beside_name" "$beside_name"
  # A process group of its own, so that the whole build can be stopped; not a session of its
  # own, whose scheduling group would share the processors evenly with the tests, nice or not.
  set -m
  nice -n 19 "$@" >"$beside_name.log" 2>&1 &
  beside=$!
  set +m
}

# Waits for the build started beside the tests; its log's end where it failed.
finish_beside() {
  local status=0
  wait "$beside" || status=$?
  beside=
  if [ "$status" -ne 0 ]; then
    tail -n 80 "$beside_name.log"
    printf '\n== building %s failed (exit %s); the whole log: %s.log\n' "$beside_name" "$status" "$beside_name" >&2
    exit "$status"
  fi
}
trap '[ -z "$beside" ] || kill -- "-$beside" 2>/dev/null || true' EXIT

build build
if [ "${1:-}" = "--quick" ]; then
  run_tests build
  exit 0
fi

build_beside build-asan env BUILD_DIR=build-asan scripts/build.sh \
  -DQUORVANE_SANITIZE=address,undefined -DQUORVANE_BENCH=OFF
run_tests build
finish_beside

build_beside build-fuzz scripts/fuzz.sh --build
run_tests build-asan
finish_beside

build_beside build-tsan env BUILD_DIR=build-tsan scripts/build.sh \
  -DQUORVANE_SANITIZE=thread -DQUORVANE_BENCH=OFF -DQUORVANE_TESTS=threads
# In CI a third of the minute: a fresh clone starts from the seed corpora with nothing kept from
# earlier runs.
fuzz_seconds=60
[ "${CI:-}" = true ] && fuzz_seconds=20
scripts/fuzz.sh "${FUZZ_SECONDS:-$fuzz_seconds}"
finish_beside
run_tests build-tsan
