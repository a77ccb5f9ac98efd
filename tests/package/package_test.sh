#!/usr/bin/env bash
# package_test.sh BUILD_DIR: makes the Debian package of the build, installs it with dpkg into a
# scratch root, and runs the installed player: with no argument it prints its usage and exits 1.
# The package must hold the four programs and declare the libraries they were linked with.
set -euo pipefail
build_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cpack --config "$build_dir/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; fail "cpack could not make the package"; }
debs=("$scratch"/out/quorvane_*.deb)
[ -f "${debs[0]}" ] || fail "no quorvane_*.deb made"
deb=${debs[0]}

depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for library in libboost-thread libboost-program-options zlib1g libstdc++6 libc6; do
  [[ $depends == *"$library"* ]] || fail "the package does not declare $library"
done
contents=$(dpkg-deb --contents "$deb")
for program in quorvane arcade-server arcade-match arcade-replay; do
  grep -q "\./usr/bin/$program\$" <<<"$contents" || fail "the package lacks usr/bin/$program"
done

# An empty dpkg database in the scratch root; the libraries the package declares are this
# machine's, not the root's, hence the forced dependencies.
root=$scratch/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --log=/dev/null --force-depends --force-not-root --force-script-chrootless -i "$deb" \
  >"$scratch/dpkg.log" 2>&1 || { cat "$scratch/dpkg.log" >&2; fail "dpkg could not install the package"; }
grep -q '^Status: install ok installed' <<<"$(dpkg --root="$root" --status quorvane)" ||
  fail "dpkg does not list it installed"

status=0
"$root/usr/bin/quorvane" >"$scratch/out.txt" 2>&1 || status=$?
cat "$scratch/out.txt"
[ "$status" -eq 1 ] || fail "quorvane with no argument exited $status, not 1"
grep -q '^Usage: ' "$scratch/out.txt" || fail "quorvane with no argument printed no usage"
echo "installed and ran"
