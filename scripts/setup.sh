#!/usr/bin/env bash
# Installs the Debian packages the project needs; does nothing when they are all there.
set -euo pipefail

packages=(
  g++ cmake make
  libboost-system-dev libboost-thread-dev libboost-date-time-dev libboost-program-options-dev
  libgtest-dev libbenchmark-dev
  nlohmann-json3-dev zlib1g-dev
  clang libclang-rt-14-dev
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
"${as_root[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
