#!/usr/bin/env bash
# Plays many seeded games of the match runner, side by side for each player-thread count and
# arcade variant, sharded over GNU parallel (on this machine, or over the hosts of an
# --sshloginfile), merges the shards' JSON into one summary and prints its table.
#
#   scripts/tournament.sh [--seeds A-B] [--player-threads 1,2] [--variants 0,1,2,3]
#                         [--frames N] [--shard N] [--jobs N] [--sshloginfile FILE] [--out DIR]
#
# --seeds: the seeds played (default 1-100), every one with each thread count on each variant;
# --shard: at most N seeds per arcade-match run (default 5), the seeds spread evenly over the
# runs; --jobs: runs at once per host (default: its processors); --out: where the shards, the
# job log and the merged tournament.json go (default build/tournament of this tree).
# Each run plays without the report, so the same seed gives the same game.
# With --sshloginfile (GNU parallel's format; ':' is this machine) every host first shows the
# hash of its copy of this tree's arcade-match, kept in ~/.cache/quorvane/tournament/HASH/ there
# ($XDG_CACHE_HOME where set); a host without it gets it by rsync, a host that cannot be reached
# or cannot run it is named with its error and left out. Exit code 0: every game was played;
# 1: games are missing (the table names their seeds) or nothing could start.
set -euo pipefail

here=$PWD
tree=$(cd "$(dirname "$0")/.." && pwd)
seeds=1-100
threads=1,2
variants=0
frames=18000
shard=5
jobs=
sshloginfile=
out=$tree/build/tournament
usage() { sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 1; }
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --seeds) seeds=$2 ;;
    --player-threads) threads=$2 ;;
    --variants) variants=$2 ;;
    --frames) frames=$2 ;;
    --shard) shard=$2 ;;
    --jobs) jobs=$2 ;;
    --sshloginfile) sshloginfile=$2 ;;
    --out) out=$2 ;;
    *) echo "tournament.sh: unknown argument $1" >&2; usage ;;
  esac
  shift 2
done
[[ $seeds =~ ^([0-9]+)-([0-9]+)$ ]] || { echo "tournament.sh: --seeds A-B" >&2; exit 1; }
first=${BASH_REMATCH[1]}
last=${BASH_REMATCH[2]}
[ "$first" -le "$last" ] || { echo "tournament.sh: --seeds A-B with A <= B" >&2; exit 1; }
[[ $threads =~ ^[12](,[12])*$ ]] || { echo "tournament.sh: --player-threads takes 1 and 2" >&2; exit 1; }
[[ $variants =~ ^[0-3](,[0-3])*$ ]] || { echo "tournament.sh: --variants takes 0 to 3" >&2; exit 1; }
[[ $frames =~ ^[1-9][0-9]*$ ]] || { echo "tournament.sh: --frames N" >&2; exit 1; }
[[ $shard =~ ^[1-9][0-9]*$ ]] || { echo "tournament.sh: --shard N" >&2; exit 1; }
[[ -z $jobs || $jobs =~ ^[1-9][0-9]*$ ]] || { echo "tournament.sh: --jobs N" >&2; exit 1; }
command -v parallel >/dev/null || { echo "tournament.sh: GNU parallel is missing (scripts/setup.sh)" >&2; exit 1; }
# Paths the user gives are taken from where the user stands.
case $out in /*) ;; *) out=$here/$out ;; esac
if [ -n "$sshloginfile" ]; then
  case $sshloginfile in /*) ;; *) sshloginfile=$here/$sshloginfile ;; esac
  [ -r "$sshloginfile" ] || { echo "tournament.sh: cannot read $sshloginfile" >&2; exit 1; }
  if ! command -v rsync >/dev/null || ! command -v ssh >/dev/null; then
    echo "tournament.sh: hosts need ssh and rsync here (scripts/setup.sh)" >&2
    exit 1
  fi
fi

match=$tree/build/arcade/arcade-match
[ -x "$match" ] || { echo "tournament.sh: build first ($match)" >&2; exit 1; }
program_hash=$(sha256sum <"$match" | cut -c1-64)

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tournament.XXXXXX")
# What runs in the background, ended on every exit: the host checks, the games, the progress.
children=()
# GNU parallel ignores TERM until its first run starts, so TERM is sent again till it is gone
# (a zombie, for a child not yet waited for), for at most three seconds.
stop() {
  local i
  for ((i = 0; i < 30; i++)); do
    kill -TERM "$1" 2>/dev/null || return 0
    sleep 0.1
    [[ $(ps -o stat= -p "$1") != Z* ]] || return 0
  done
}
cleanup() {
  local pid
  for pid in "${children[@]}"; do stop "$pid"; done
  for pid in "${children[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# GNU parallel splits an ssh login on blanks, and the ssh wrapper below stands in the logins.
case $tmp in *[[:space:]]*) echo "tournament.sh: TMPDIR must not hold blanks ($tmp)" >&2; exit 1 ;; esac

mkdir -p "$out"
rm -rf "$out/shards" "$out/joblog" "$out/tournament.json"
mkdir -p "$out/shards"
# One line per run: thread count, variant, first seed, games. The seeds are cut into the fewest
# runs of at most --shard games, as even as they go (six seeds by five: three and three).
seed_count=$((last - first + 1))
run_count=$(((seed_count + shard - 1) / shard))
runs=$out/runs.txt
: >"$runs"
for t in ${threads//,/ }; do
  for v in ${variants//,/ }; do
    s=$first
    for ((r = 0; r < run_count; r++)); do
      n=$((seed_count / run_count + (r < seed_count % run_count ? 1 : 0)))
      echo "$t $v $s $n" >>"$runs"
      s=$((s + n))
    done
  done
done

# One line per host: its login as the job log names it, its name, "ready" or "left out", and how.
# The logins of the ready hosts, as GNU parallel takes them, go to $tmp/ready.
hosts=$tmp/hosts.tsv
: >"$hosts"
: >"$tmp/ready"
if [ -z "$sshloginfile" ]; then
  printf -v program '%q' "$match"
  printf ':\tlocal\tready\tthis tree\n' >"$hosts"
  echo : >"$tmp/ready"
  echo "tournament.sh: arcade-match sha256 $program_hash, on this machine" >&2
else
  cache=${XDG_CACHE_HOME:-$HOME/.cache}/quorvane/tournament
  mkdir -p "$cache"
  # Every ssh gets these options: no prompts, no host-key notices in the shards' error files,
  # and the keys of hosts first met kept in the tournament's own file (the user's own is read too).
  printf -v known_hosts '%q' "UserKnownHostsFile=\"$cache/known_hosts\" ~/.ssh/known_hosts"
  cat >"$tmp/ssh" <<WRAPPER
#!/bin/bash
exec ssh -o BatchMode=yes -o ConnectTimeout=10 -o ServerAliveInterval=15 -o ServerAliveCountMax=4 \\
  -o LogLevel=ERROR -o StrictHostKeyChecking=accept-new -o $known_hosts "\$@"
WRAPPER
  chmod +x "$tmp/ssh"
  # The program runs from a folder named by its hash on every host, ':' included, so that all
  # play the same build even if this tree is rebuilt meanwhile.
  # shellcheck disable=SC2016 # expanded on each host
  folder='"${XDG_CACHE_HOME:-$HOME/.cache}/quorvane/tournament/'$program_hash'"'
  program=$folder/arcade-match
  # Prints the folder, then the hash of the program there if there is one, which must then start.
  # shellcheck disable=SC2016 # expanded on each host
  check="d=$folder"' && mkdir -p "$d" && printf "%s\n" "$d" &&
    if [ -x "$d/arcade-match" ]; then sha256sum <"$d/arcade-match" | cut -c1-64 && "$d/arcade-match" --help >/dev/null; fi'
  # For each host: its login, the prefix parallel takes before it (host groups, processor count),
  # its name (the last word of the login) and the ssh command that reaches it (none for ':').
  logins=() prefixes=() names=() ssh_commands=()
  while IFS= read -r line || [ -n "$line" ]; do
    [[ ! $line =~ ^[[:space:]]*# ]] || continue
    IFS=',' read -ra parts <<<"$line"
    for part in "${parts[@]}"; do
      read -ra words <<<"$part"
      [ ${#words[@]} -gt 0 ] || continue
      [[ ${words[0]} =~ ^((@[^/]*/)?([0-9]+/)?)(.*)$ ]]
      prefix=${BASH_REMATCH[1]}
      words[0]=${BASH_REMATCH[4]}
      [ -n "${words[0]}" ] || words=("${words[@]:1}")
      host=${words[-1]}
      if [ "$host" = : ]; then
        logins+=(:) prefixes+=("$prefix") names+=(local) ssh_commands+=("")
        continue
      fi
      command=("$tmp/ssh")
      if [ ${#words[@]} -gt 1 ]; then
        # A login with its own ssh command: ssh takes the options above too, another is left as is.
        command=("${words[@]:0:${#words[@]}-1}")
        [ "${command[0]}" != ssh ] || command[0]=$tmp/ssh
      fi
      logins+=("${command[*]} $host") prefixes+=("$prefix") names+=("$host") ssh_commands+=("${command[*]}")
    done
  done <"$sshloginfile"
  [ ${#logins[@]} -gt 0 ] || { echo "tournament.sh: no host in $sshloginfile" >&2; exit 1; }

  # Runs the check on the hosts of these indexes at once: check.I.out and .err, and check_rc[I].
  check_rc=()
  check_hosts() {
    local i
    local -A pids=()
    for i in "$@"; do
      parallel --nonall -S "${prefixes[i]}${logins[i]}" "$check" >"$tmp/check.$i.out" 2>"$tmp/check.$i.err" &
      pids[$i]=$!
      children+=($!)
    done
    for i in "$@"; do
      check_rc[i]=0
      wait "${pids[$i]}" || check_rc[i]=$?
    done
    children=()
  }
  # The line of a failed check that says why: ssh's or the program's own, not parallel's.
  check_error() {
    local error
    error=$(tr -d '\r' <"$tmp/check.$1.err" | grep -v -e '^parallel: ' -e '^[[:space:]]*$' | tail -n 1 || true)
    echo "${error:-exit ${check_rc[$1]}}"
  }
  host_is() {
    printf '%s\t%s\t%s\t%s\n' "${logins[$1]}" "${names[$1]}" "$2" "$3" >"$tmp/host.$1"
  }
  echo "tournament.sh: arcade-match sha256 $program_hash, on ${#logins[@]} hosts" >&2
  check_hosts "${!logins[@]}"
  lacking=()
  for i in "${!logins[@]}"; do
    mapfile -t seen <"$tmp/check.$i.out"
    if [ ${#seen[@]} -eq 0 ]; then
      host_is "$i" 'left out' "$(check_error "$i")"
    elif [ "${seen[1]:-}" = "$program_hash" ] && [ "${check_rc[i]}" = 0 ]; then
      host_is "$i" ready "had the program in ${seen[0]}"
    elif [ "${seen[1]:-}" = "$program_hash" ]; then
      host_is "$i" 'left out' "the program does not start: $(check_error "$i")"
    else
      lacking+=("$i")
    fi
  done
  for i in "${lacking[@]}"; do
    target=$(head -n 1 "$tmp/check.$i.out")/arcade-match
    if [ -z "${ssh_commands[i]}" ]; then
      rsync "$match" "$target" >"$tmp/bring.$i.err" 2>&1 &
    else
      rsync --protect-args -e "${ssh_commands[i]}" "$match" "${names[i]}:$target" >"$tmp/bring.$i.err" 2>&1 &
    fi
    children+=($!)
  done
  for pid in "${children[@]}"; do wait "$pid" || true; done
  children=()
  check_hosts "${lacking[@]}"
  for i in "${lacking[@]}"; do
    mapfile -t seen <"$tmp/check.$i.out"
    if [ "${seen[1]:-}" = "$program_hash" ] && [ "${check_rc[i]}" = 0 ]; then
      host_is "$i" ready "the program brought to ${seen[0]}"
    elif [ "${seen[1]:-}" = "$program_hash" ]; then
      host_is "$i" 'left out' "the program brought does not start: $(check_error "$i")"
    elif [ ${#seen[@]} -eq 0 ]; then
      host_is "$i" 'left out' "$(check_error "$i")"
    else
      error=$(tr -d '\r' <"$tmp/bring.$i.err" | grep -v '^[[:space:]]*$' | head -n 1 || true)
      host_is "$i" 'left out' "the program could not be brought: ${error:-its hash differs}"
    fi
  done
  for i in "${!logins[@]}"; do
    cat "$tmp/host.$i" >>"$hosts"
    [ "$(cut -f3 "$tmp/host.$i")" != ready ] || echo "${prefixes[i]}${logins[i]}" >>"$tmp/ready"
  done
fi
while IFS=$'\t' read -r _ name state detail; do
  echo "tournament.sh: host $name: $state ($detail)" >&2
done <"$hosts"
ready_count=$(wc -l <"$tmp/ready")
[ "$ready_count" -gt 0 ] || echo "tournament.sh: no host can play" >&2

# One line per run as it ends, read from the job log: the run, where it was played and how.
follow_progress() {
  local done_count=0 total seq login runtime exitval t v s n name how seeds_run
  total=$(wc -l <"$runs")
  while IFS=$'\t' read -r seq login _ runtime _ _ exitval _; do
    [[ $seq =~ ^[0-9]+$ ]] || continue
    read -r t v s n < <(sed -n "${seq}p" "$runs")
    name=$(awk -F'\t' -v login="$login" '$1 == login { print $2 }' "$hosts")
    how="played on ${name:-$login} in ${runtime// /} s"
    [ "$exitval" = 0 ] || how="failed on ${name:-$login} (exit $exitval)"
    done_count=$((done_count + 1))
    seeds_run="seeds $s-$((s + n - 1))"
    [ "$n" -gt 1 ] || seeds_run="seed $s"
    echo "tournament.sh: run $done_count of $total $how: threads $t, variant $v, $seeds_run"
  done < <(tail -F -s 0.1 --pid="$1" "$out/joblog" 2>/dev/null)
}

started=$(date +%s)
if [ "$ready_count" -gt 0 ]; then
  parallel_options=(--colsep ' ' --joblog "$out/joblog" --results "$out/shards/{1}-{2}-{3}/")
  [ -n "$jobs" ] && parallel_options+=(--jobs "$jobs")
  # A run that fails is tried again on the next host, each host once.
  [ -n "$sshloginfile" ] && parallel_options+=(--sshloginfile "$tmp/ready" --retries "$ready_count")
  follower=
  if [ -t 2 ]; then
    parallel_options+=(--eta)
  else
    sleep infinity &
    sentinel=$!
    children+=("$sentinel")
    follow_progress "$sentinel" >&2 &
    follower=$!
    children+=("$follower")
  fi
  # Each run writes its JSON to standard output, which parallel brings back from any host; an
  # exit of 2 (the player warned) still wrote every game. In the background, so that a signal
  # to this script ends it at once (the trap stops parallel, which stops its runs).
  # shellcheck disable=SC2016
  parallel "${parallel_options[@]}" \
    "$program"' --no-report --player-threads {1} --variant {2} --seed {3} --games {4} --frames '"$frames"' --json /dev/fd/3 3>&1 >/dev/null || [ $? -eq 2 ]' \
    :::: "$runs" &
  children+=($!)
  wait $! || true
  if [ -n "$follower" ]; then
    # The progress ends with the job log's last line once the sentinel is gone.
    kill "$sentinel"
    wait "$follower" || true
  fi
  children=()
fi
took=$(($(date +%s) - started))

python3 - "$out" "$took" "$program_hash" "$hosts" "$tmp/ssh" <<'PY'
import json, os, sys
out, took, program_hash, hosts_path, ssh_wrapper = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
hosts = []
with open(hosts_path) as f:
    for line in f:
        login, name, state, detail = line.rstrip("\n").split("\t")
        hosts.append({"login": login, "name": name, "state": state, "detail": detail})
name_of = {h["login"]: h["name"] for h in hosts}
runs = []
with open(os.path.join(out, "runs.txt")) as f:
    for line in f:
        t, v, s, n = map(int, line.split())
        runs.append((t, v, s, n))
# The job log: the host and exit status of each run's last try, by the run's line number. The
# ssh wrapper goes with this script, so the log is left naming plain ssh.
tries = {}
joblog = os.path.join(out, "joblog")
if os.path.exists(joblog):
    with open(joblog) as f:
        lines = list(f)
    for line in lines[1:]:
        fields = line.rstrip("\n").split("\t")
        tries[int(fields[0])] = (name_of.get(fields[1], fields[1]), int(fields[6]))
    with open(joblog, "w") as f:
        f.writelines(line.replace(ssh_wrapper + " ", "ssh ") for line in lines)

def last_line(path):
    try:
        with open(path, errors="replace") as f:
            lines = [l.strip() for l in f if l.strip()]
    except OSError:
        return ""
    return lines[-1] if lines else ""

def seed_ranges(seeds):
    parts, seeds = [], sorted(seeds)
    i = 0
    while i < len(seeds):
        j = i
        while j + 1 < len(seeds) and seeds[j + 1] == seeds[j] + 1:
            j += 1
        parts.append(str(seeds[i]) if i == j else f"{seeds[i]}-{seeds[j]}")
        i = j + 1
    return ", ".join(parts)

games, missing = [], []
for number, (threads, variant, first, count) in enumerate(runs, 1):
    shard = os.path.join(out, "shards", f"{threads}-{variant}-{first}")
    wanted = set(range(first, first + count))
    played = []
    try:
        with open(os.path.join(shard, "stdout")) as f:
            played = [g for g in json.load(f)["games"] if g["seed"] in wanted]
    except (OSError, ValueError, KeyError, TypeError):
        pass
    for game in played:
        game["player_threads"] = threads
        game["variant"] = variant
        games.append(game)
    lost = sorted(wanted - {g["seed"] for g in played})
    if lost:
        host, exitval = tries.get(number, ("no host", None))
        error = last_line(os.path.join(shard, "stderr")) or (f"exit {exitval}" if exitval is not None else "not played")
        missing.append({"player_threads": threads, "variant": variant, "seeds": lost, "host": host, "error": error})

keys = ("score", "ships_lost", "shots_fired", "hits", "frames")
rows = {(t, v): dict({k: 0 for k in keys}, games=0, won=0, seeds_compared=0) for t, v, _, _ in runs}
for g in games:
    r = rows[(g["player_threads"], g["variant"])]
    for k in keys:
        r[k] += g[k]
    r["games"] += 1
# A seed is won by the thread count that scored most on it (on the same variant); ties go to none.
# Only seeds played by more than one thread count are compared.
by_seed = {}
for g in games:
    by_seed.setdefault((g["variant"], g["seed"]), []).append(g)
for (variant, _), played in by_seed.items():
    if len(played) < 2:
        continue
    for p in played:
        rows[(p["player_threads"], variant)]["seeds_compared"] += 1
    best = max(p["score"] for p in played)
    winners = [p for p in played if p["score"] == best]
    if len(winners) == 1:
        rows[(winners[0]["player_threads"], variant)]["won"] += 1
summary = {"seconds": took, "program_sha256": program_hash,
           "hosts": [{k: h[k] for k in ("name", "state", "detail")} for h in hosts],
           "rows": [dict(player_threads=t, variant=v, **r) for (t, v), r in sorted(rows.items())],
           "missing": missing, "games": games}
with open(os.path.join(out, "tournament.json"), "w") as f:
    json.dump(summary, f, indent=1)
wanted_games = sum(n for _, _, _, n in runs)
print(f"{len(games)} of {wanted_games} games in {took} s; merged into {os.path.join(out, 'tournament.json')}")
print(f"{'threads':>7} {'variant':>7} {'games':>6} {'score/game':>11} {'lost/game':>10} {'shots/game':>11} {'hit share':>10} {'seeds won':>10}")
for (t, v), r in sorted(rows.items()):
    n = r["games"]
    if n == 0:
        print(f"{t:>7} {v:>7} {0:>6} {'-':>11} {'-':>10} {'-':>11} {'-':>10} {'-':>10}")
        continue
    hit = f"{r['hits'] / r['shots_fired']:.1%}" if r["shots_fired"] else "-"
    won = f"{r['won'] / r['seeds_compared']:.0%}" if r["seeds_compared"] else "-"
    print(f"{t:>7} {v:>7} {n:>6} {r['score'] / n:>11.0f} {r['ships_lost'] / n:>10.2f} {r['shots_fired'] / n:>11.0f} {hit:>10} {won:>10}")
warned = sum(1 for g in games if g.get("player_warnings", 0))
if warned:
    print(f"the player warned in {warned} games (the shards' stderr in {os.path.join(out, 'shards')})")
for h in hosts:
    if h["state"] != "ready":
        print(f"host {h['name']} left out: {h['detail']}")
for m in missing:
    seeds = "seed" if len(m["seeds"]) == 1 else "seeds"
    print(f"missing: threads {m['player_threads']}, variant {m['variant']}, {seeds} {seed_ranges(m['seeds'])}"
          f" (on {m['host']}: {m['error']})")
sys.exit(1 if missing else 0)
PY
