#!/usr/bin/env bash
# Configures and builds into build/ (or the folder named by BUILD_DIR), after the setup.
# Extra arguments go to CMake's configure step.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR=ON "$@" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
