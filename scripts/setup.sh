#!/usr/bin/env bash
# Installs the Debian packages the project needs; does nothing when they are all there.
# The browser is wanted only by the replay page's test: where it cannot be installed, the
# setup goes on and that test is skipped.
# --charts: only what tools/benchmark_charts.py needs (builds and tests do without it).
set -euo pipefail

if [ "${1:-}" = "--charts" ]; then
  packages=(python3-matplotlib)
  optional_packages=()
else
  packages=(
    g++ cmake make
    libboost-system-dev libboost-thread-dev libboost-date-time-dev libboost-program-options-dev
    libgtest-dev libbenchmark-dev
    nlohmann-json3-dev zlib1g-dev
    clang libclang-rt-14-dev
    python3
    parallel
  )
  optional_packages=(chromium)
fi

missing_of() {
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      echo "$package"
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_optional < <(missing_of "${optional_packages[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missing_optional[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
install() {
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "$@"
}
echo "Installing: ${missing[*]} ${missing_optional[*]}"
"${as_root[@]}" apt-get update -qq
[ ${#missing[@]} -eq 0 ] || install "${missing[@]}"
if [ ${#missing_optional[@]} -ne 0 ] && ! install "${missing_optional[@]}"; then
  echo "Could not install ${missing_optional[*]}: the replay page's browser test will be skipped" >&2
fi
