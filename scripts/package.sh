#!/usr/bin/env bash
# Sets up, builds the four programs into build/ (or the folder named by BUILD_DIR) and makes
# the Debian package of them in its package/ folder; prints the package's path. On a Debian 12
# host, `apt-get install ./quorvane_*.deb` installs the programs and the libraries they need.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build_dir=${BUILD_DIR:-build}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORVANE_WERROR=ON >/dev/null
cmake --build "$build_dir" -j "$(nproc)" --target quorvane arcade-server arcade-match arcade-replay
cpack --config "$build_dir/CPackConfig.cmake" -B "$PWD/$build_dir/package" >/dev/null
ls "$PWD/$build_dir"/package/quorvane_*.deb
