#!/usr/bin/env bash
# The tournament across hosts, all on loopback: a second ssh server of this test's own on a free
# port, with one folder as each host's cache (XDG_CACHE_HOME), so that each host has the program
# or lacks it on its own. This machine (':') has the program and 127.0.0.1 lacks it: the program
# is brought there, both play, the merged games equal direct runs and the progress comes while
# the games run. Then with 127.0.0.3 unreachable and 127.0.0.2 dropping every run: the host is
# named with its error, the runs are played on the others, exit 0; with only the dropping host,
# the seeds are missing, named with the host's error, exit 1.
# Exit code 77 (skipped) where there is no ssh server to start or it cannot be reached.
#   tournament_hosts.sh ARCADE_MATCH TOURNAMENT_SH TOURNAMENT_GAMES_PY WORK_DIR
set -euo pipefail
export LC_ALL=C
match=$(realpath "$1")
tournament=$2
games=$3
work=$4
# shellcheck source=arcade/match/tests/tournament_test_lib.sh
source "$(dirname "$0")/tournament_test_lib.sh"
skip() { echo "skipped: $*"; exit 77; }
for tool in ssh ssh-keygen rsync; do
  command -v "$tool" >/dev/null || skip "no $tool"
done
sshd=$(command -v sshd || echo /usr/sbin/sshd)
[ -x "$sshd" ] || skip "no sshd"
rm -rf "$work" && mkdir -p "$work/ssh" "$work/tmp" "$work/user dir"
case $work in *[[:space:]]*) skip "ssh logins are split on blanks: $work" ;; esac

sshd_pid=
stop_sshd() { [ -z "$sshd_pid" ] || kill "$sshd_pid" 2>/dev/null || true; }
trap stop_sshd EXIT
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$work/ssh/client_key"
cp "$work/ssh/client_key.pub" "$work/ssh/authorized_keys"
user=$(id -un)
# As root, the server wants its privilege-separation folder, which its service would make.
[ "$(id -u)" -ne 0 ] || [ -d /run/sshd ] || mkdir -m 0755 /run/sshd || skip "cannot make /run/sshd"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/ssh/sshd_config" <<EOF
Port $port
ListenAddress 127.0.0.1
ListenAddress 127.0.0.2
HostKey $work/ssh/host_key
AuthorizedKeysFile $work/ssh/authorized_keys
PidFile none
StrictModes no
UsePAM no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
SetEnv XDG_CACHE_HOME=$work/host-b
Match LocalAddress 127.0.0.2
  SetEnv XDG_CACHE_HOME=$work/host-f
EOF
"$sshd" -D -e -f "$work/ssh/sshd_config" 2>"$work/ssh/sshd.log" &
sshd_pid=$!
login_options="-F /dev/null -p $port -i $work/ssh/client_key -o IdentitiesOnly=yes"
for address in 127.0.0.1 127.0.0.2; do
  for ((i = 0; i < 50; i++)); do
    # shellcheck disable=SC2086
    if ssh $login_options -o BatchMode=yes -o ConnectTimeout=2 -o LogLevel=ERROR \
      -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null "$user@$address" true 2>/dev/null; then
      continue 2
    fi
    kill -0 "$sshd_pid" 2>/dev/null || skip "the ssh server did not start: $(cat "$work/ssh/sshd.log")"
    sleep 0.1
  done
  skip "no login to the ssh server on $address: $(cat "$work/ssh/sshd.log")"
done

# Host 127.0.0.2 through an ssh that drops every game run, as a host lost in the middle would:
# the runs' commands reach ssh encoded by GNU parallel (in hex), so the arguments are searched
# both as they are and decoded.
cat >"$work/dropping-ssh" <<EOF
#!/usr/bin/env bash
for arg in "\$@"; do
  text=\$arg
  [[ \$arg =~ ^([0-9a-f][0-9a-f])+\$ ]] && text=\$(perl -e 'print pack("H*", \$ARGV[0])' "\$arg")
  case \$text in
    *--no-report*) echo "ssh: connection to 127.0.0.2 dropped (test)" | tee -a "$work/dropped.log" >&2; exit 255 ;;
  esac
done
exec ssh -o BatchMode=yes -o LogLevel=ERROR -o StrictHostKeyChecking=accept-new \\
  -o UserKnownHostsFile="$work/ssh/dropping_known_hosts" "\$@"
EOF
chmod +x "$work/dropping-ssh"
host_b="ssh $login_options $user@127.0.0.1"
host_f="$work/dropping-ssh $login_options $user@127.0.0.2"
host_dead="ssh $login_options $user@127.0.0.3"

tree="$work/tree with space"
make_tree "$tree" "$tournament"
cp "$match" "$tree/build/arcade/arcade-match"
program_hash=$(sha256sum <"$match" | cut -c1-64)
# This machine has the program in its cache; host B's is empty.
mkdir -p "$work/host-a/quorvane/tournament/$program_hash"
cp "$match" "$work/host-a/quorvane/tournament/$program_hash/arcade-match"
direct_runs "$match" 1 2
# tournament NAME HOSTS... : a tournament from the user's folder over these hosts, with this
# tree's arguments after the hosts' ("--" between); its output in NAME.out, its error output
# in NAME.err with the time each line came, its exit code in $status.
tournament() {
  local name=$1
  shift
  : >"$work/$name.hosts"
  while [ "$1" != -- ]; do
    echo "$1" >>"$work/$name.hosts"
    shift
  done
  shift
  set +e
  {
    (cd "$work/user dir" && TMPDIR=$work/tmp XDG_CACHE_HOME=$work/host-a \
      "$tree/scripts/tournament.sh" --sshloginfile "$work/$name.hosts" --frames 300 --jobs 1 \
      --out "$name" "$@") 2>&1 >"$work/$name.out" |
      while IFS= read -r line; do printf '%s %s\n' "$EPOCHREALTIME" "$line"; done >"$work/$name.err"
    status=${PIPESTATUS[0]}
  }
  set -e
  no_temporary_files "$work/tmp"
}

# Two hosts, one lacking the program.
tournament brought : "$host_b" -- --seeds 1-6 --player-threads 1,2
out="$work/user dir/brought"
[ "$status" -eq 0 ] || { cat "$work/brought.err"; fail "two hosts: exit $status"; }
contains "$work/brought.err" "arcade-match sha256 $program_hash, on 2 hosts"
contains "$work/brought.err" "host local: ready (had the program in $work/host-a/quorvane/tournament/$program_hash)"
contains "$work/brought.err" "host $user@127.0.0.1: ready (the program brought to $work/host-b/quorvane/tournament/$program_hash)"
cmp "$match" "$work/host-b/quorvane/tournament/$program_hash/arcade-match"
python3 "$games" "$out/tournament.json" 1-6 "$work/direct-1.json" "$work/direct-2.json"
cut -f2 "$out/joblog" | grep -qx : || fail "this machine played no run"
cut -f2 "$out/joblog" | grep -q "@127.0.0.1\$" || fail "host 127.0.0.1 played no run"
[ "$(grep -c ' tournament.sh: run [1-4] of 4 played on ' "$work/brought.err")" -eq 4 ] ||
  fail "not a progress line per run: $(cat "$work/brought.err")"
# The first progress line came before the last run ended, so while the games ran.
first_line=$(awk '/ tournament.sh: run 1 of 4 /{ print $1 }' "$work/brought.err")
last_end=$(awk -F'\t' 'NR > 1 && $3 + $4 > end { end = $3 + $4 } END { printf "%.3f", end }' "$out/joblog")
awk -v first="$first_line" -v end="$last_end" 'BEGIN { exit !(first < end) }' ||
  fail "the first progress line came at $first_line, after the last run ended at $last_end"
! grep -q -i warning "$work/brought.err" "$work/brought.out" || fail "ssh notices in the output"
for errors in "$out"/shards/*/stderr; do
  [ ! -s "$errors" ] || fail "$errors: $(cat "$errors")"
done

# One host unreachable, one dropping every run: all played on the third (its login with a
# processor count before it).
tournament unreachable "1/$host_b" "$host_f" "$host_dead" -- --seeds 1-4 --shard 1 --player-threads 1
out="$work/user dir/unreachable"
[ "$status" -eq 0 ] || { cat "$work/unreachable.out" "$work/unreachable.err"; fail "one host unreachable: exit $status"; }
refused="ssh: connect to host 127.0.0.3 port $port: Connection refused"
contains "$work/unreachable.err" "host $user@127.0.0.3: left out ($refused)"
contains "$work/unreachable.out" "host $user@127.0.0.3 left out: $refused"
contains "$work/unreachable.err" "host $user@127.0.0.2: ready (the program brought to $work/host-f/quorvane/tournament/$program_hash)"
contains "$work/unreachable.out" "4 of 4 games"
[ "$(grep -c " played on $user@127.0.0.1 in " "$work/unreachable.err")" -eq 4 ] ||
  fail "not a progress line per run on 127.0.0.1: $(cat "$work/unreachable.err")"
python3 "$games" "$out/tournament.json" 1-4 "$work/direct-1.json"
[ -s "$work/dropped.log" ] || fail "no run went to the dropping host first"
[ "$(cut -f2 "$out/joblog" | grep -c "@127.0.0.1\$")" -eq 4 ] || fail "runs kept on the dropping host: $(cat "$out/joblog")"
! grep -q missing "$work/unreachable.out" || fail "seeds missing though all were played"

# Only the dropping host: the seeds are missing and named with its error.
tournament dropped "$host_f" -- --seeds 1-2 --shard 1 --player-threads 1
[ "$status" -eq 1 ] || { cat "$work/dropped.out" "$work/dropped.err"; fail "games missing: exit $status"; }
contains "$work/dropped.err" "host $user@127.0.0.2: ready (had the program in $work/host-f/quorvane/tournament/$program_hash)"
contains "$work/dropped.out" "0 of 2 games"
contains "$work/dropped.out" "missing: threads 1, variant 0, seed 1 (on $user@127.0.0.2: ssh: connection to 127.0.0.2 dropped (test))"
contains "$work/dropped.out" "missing: threads 1, variant 0, seed 2 (on $user@127.0.0.2: ssh: connection to 127.0.0.2 dropped (test))"
echo "tournament across hosts: program brought, games equal, progress while running, failing hosts named"
