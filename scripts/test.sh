#!/usr/bin/env bash
# Sets up, builds and runs every test: in an ordinary build (build/), then with the address and
# undefined-behaviour sanitizers (build-asan/) followed by the fuzz targets built with clang
# under the same sanitizers (build-fuzz/, FUZZ_SECONDS each: 60 by default, 20 in CI), then the
# thread sanitizer (build-tsan/). --quick runs the ordinary build only.
set -euo pipefail
cd "$(dirname "$0")/.."

run_tests() {
  local build_dir=$1
  shift
  printf '\n== tests in %s\n' "$build_dir"
  BUILD_DIR=$build_dir scripts/build.sh "$@"
  ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
}

run_tests build
[ "${1:-}" = "--quick" ] && exit 0
run_tests build-asan -DQUORVANE_SANITIZE=address,undefined -DQUORVANE_BENCH=OFF
# In CI a third of the minute: the clang build of the fuzz targets already takes minutes of its
# two cores, and a fresh clone starts from the seed corpora with nothing kept from earlier runs.
fuzz_seconds=60
[ "${CI:-}" = true ] && fuzz_seconds=20
scripts/fuzz.sh "${FUZZ_SECONDS:-$fuzz_seconds}"
run_tests build-tsan -DQUORVANE_SANITIZE=thread -DQUORVANE_BENCH=OFF
