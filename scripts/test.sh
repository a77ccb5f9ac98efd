#!/usr/bin/env bash
# Sets up, builds and runs every test: in an ordinary build (build/), then with the address and
# undefined-behaviour sanitizers (build-asan/), then with the thread sanitizer (build-tsan/).
# --quick runs the ordinary build only.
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
run_tests build-tsan -DQUORVANE_SANITIZE=thread -DQUORVANE_BENCH=OFF
