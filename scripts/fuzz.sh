#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz/ (or BUILD_DIR), makes their seed corpora
# from a recorded game, and runs each target in turn for SECONDS (default 60). Arguments after
# "--" go to every libFuzzer run (for example -runs=4000000 to stop after that many inputs).
# Inputs the fuzzer finds interesting are kept in build-fuzz/corpus/TARGET between runs; an
# input that crashes or trips a sanitizer is written to build-fuzz/findings/ and fails the run.
#
#   scripts/fuzz.sh            one minute per target (the test script's fuzz stage)
#   scripts/fuzz.sh 3600       an hour per target
#   scripts/fuzz.sh --build    builds the targets and makes the seed corpora, runs nothing
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
build_only=false
if [ "${1:-}" = "--build" ]; then
  build_only=true
  shift
fi
if [ $# -gt 0 ] && [ "$1" != "--" ]; then
  seconds=$1
  shift
fi
[ "${1:-}" = "--" ] && shift

scripts/setup.sh
build_dir=${BUILD_DIR:-build-fuzz}
CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR=ON \
  -DQUORVANE_FUZZ=ON -DQUORVANE_BENCH=OFF >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target fuzzers

seeds=$build_dir/seeds
[ -d "$seeds/display_list" ] || "$build_dir/fuzz/make_corpus" "$seeds"
$build_only && exit 0
mkdir -p "$build_dir/findings"

# The longest input each target takes whole: one vector RAM, eight frames, a few hundred
# datagrams, a request's head past the live page's room for it.
declare -A max_len=([display_list]=1024 [frame_pipeline]=8208 [arcade_intake]=4096 [watch_request]=9000)
for target in display_list frame_pipeline arcade_intake watch_request; do
  printf '\n== fuzzing %s for %s s\n' "$target" "$seconds"
  corpus=$build_dir/corpus/$target
  mkdir -p "$corpus"
  "$build_dir/fuzz/${target}_fuzz" "$corpus" "$seeds/$target" \
    -max_total_time="$seconds" -max_len="${max_len[$target]}" -timeout=20 -rss_limit_mb=2048 \
    -artifact_prefix="$build_dir/findings/${target}-" -print_final_stats=1 "$@" \
    2>"$build_dir/$target.log" || { tail -n 60 "$build_dir/$target.log"; exit 1; }
  grep -E '^stat::number_of_executed_units|^Done' "$build_dir/$target.log" || true
done
