#!/usr/bin/env bash
# Installs the Debian packages the project needs; does nothing when they are all there, or
# when all but optional ones that could not be installed on this machine before are.
# The browser and the ssh server are wanted only by the replay page's test and the tournament's
# test across hosts: where one cannot be installed, the setup goes on and its test is skipped.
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
    nlohmann-json3-dev zlib1g-dev libpng-dev
    clang libclang-rt-14-dev
    python3
    parallel openssh-client rsync
    dpkg-dev
  )
  optional_packages=(chromium openssh-server)
fi

missing_of() {
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      echo "$package"
  done
}
mapfile -t missing < <(missing_of "${packages[@]}")
mapfile -t missing_optional < <(missing_of "${optional_packages[@]}")
# An optional package that could not be installed is tried once per machine: the stamp names
# the ones tried, and a later call with nothing else missing says so and installs nothing.
stamp=/var/tmp/quorvane-setup-optional-tried
untried=()
for package in "${missing_optional[@]}"; do
  grep -qx "$package" "$stamp" 2>/dev/null || untried+=("$package")
done
if [ ${#missing[@]} -eq 0 ] && [ ${#untried[@]} -eq 0 ]; then
  [ ${#missing_optional[@]} -eq 0 ] ||
    echo "Setup: done on this machine; ${missing_optional[*]} could not be installed here (their tests are skipped)" >&2
  exit 0
fi
missing_optional=("${untried[@]}")

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
install() {
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "$@"
}
echo "Installing: ${missing[*]} ${missing_optional[*]}"
"${as_root[@]}" apt-get update -qq
[ ${#missing[@]} -eq 0 ] || install "${missing[@]}"
declare -A skipped=([chromium]="the replay page's browser test" [openssh-server]="the tournament's test across hosts")
for package in "${missing_optional[@]}"; do
  if ! install "$package"; then
    echo "Could not install $package: ${skipped[$package]} will be skipped" >&2
    echo "$package" >> "$stamp"
  fi
done
