#!/usr/bin/env python3
"""Plays many seeded games of the match runner, side by side for each player-thread count and
arcade variant, sharded over GNU parallel (on this machine, or over the hosts of an
--sshloginfile), merges the shards' JSON into one summary and prints its table.

  scripts/tournament.sh [--seeds A-B] [--player-threads 1,2] [--variants 0,1,2,3]
                        [--frames N] [--shard N] [--jobs N] [--sshloginfile FILE] [--out DIR]

--seeds: the seeds played (default 1-100), every one with each thread count on each variant;
--shard: at most N seeds per arcade-match run (default 5), the seeds spread evenly over the
runs; --jobs: runs at once per host (default: its processors); --out: where the shards, the
job log and the merged tournament.json go (default build/tournament of this tree).
Each run plays without the report, so the same seed gives the same game.
With --sshloginfile (GNU parallel's format; ':' is this machine) every host first shows the
hash of its copy of this tree's arcade-match, kept in ~/.cache/quorvane/tournament/HASH/ there
($XDG_CACHE_HOME where set); a host without it gets it by rsync, a host that cannot be reached
or cannot run it is named with its error and left out. Exit code 0: every game was played;
1: games are missing (the table names their seeds) or nothing could start.
"""
# The work, in the order it runs: the command line checked, the runs planned, the logins read,
# the hosts checked and supplied, the runs played by GNU parallel with a line per finished run,
# the shards merged. Each step is a function of plain data, tested from tables of cases in
# arcade/match/tests/tournament_test.py; main() and the few functions that start processes or
# touch files tie them together.
import argparse
import dataclasses
import hashlib
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The name the messages start with: the command the user types.
NAME = "tournament.sh"
READY = "ready"
LEFT_OUT = "left out"


# ---- The command line ----

def fail(message):
    print(f"{NAME}: {message}", file=sys.stderr)
    sys.exit(1)


def usage(message=None):
    if message:
        print(f"{NAME}: {message}", file=sys.stderr)
    sys.stderr.write(__doc__)
    sys.exit(1)


class CommandLine(argparse.ArgumentParser):
    """Every option takes a value; a wrong command line prints the help on standard error."""

    def error(self, message):
        usage()


def parse_command_line(argv):
    parser = CommandLine(add_help=False, allow_abbrev=False)
    parser.add_argument("-h", "--help", action="store_true")
    parser.add_argument("--seeds", default="1-100")
    parser.add_argument("--player-threads", default="1,2")
    parser.add_argument("--variants", default="0")
    parser.add_argument("--frames", default="18000")
    parser.add_argument("--shard", default="5")
    parser.add_argument("--jobs", default="")
    parser.add_argument("--sshloginfile", default="")
    parser.add_argument("--out", default="")
    options, unknown = parser.parse_known_args(argv)
    if options.help:
        usage()
    if unknown:
        usage(f"unknown argument {unknown[0]}")
    return options


@dataclasses.dataclass(frozen=True)
class Settings:
    """The command line's values, checked; jobs None where each host runs as many as it has
    processors."""
    first_seed: int
    last_seed: int
    threads: list
    variants: list
    frames: int
    shard: int
    jobs: int | None


def settings_of(options):
    """The options' values checked; a ValueError says what is wrong, as the user reads it."""
    seeds = re.fullmatch(r"([0-9]+)-([0-9]+)", options.seeds)
    if not seeds:
        raise ValueError("--seeds A-B")
    first, last = int(seeds[1]), int(seeds[2])
    if first > last:
        raise ValueError("--seeds A-B with A <= B")
    if not re.fullmatch(r"[12](,[12])*", options.player_threads):
        raise ValueError("--player-threads takes 1 and 2")
    if not re.fullmatch(r"[0-3](,[0-3])*", options.variants):
        raise ValueError("--variants takes 0 to 3")
    counts = {}
    for option in ("frames", "shard", "jobs"):
        text = getattr(options, option)
        if not re.fullmatch(r"[1-9][0-9]*", text) and not (option == "jobs" and text == ""):
            raise ValueError(f"--{option} N")
        counts[option] = int(text) if text else None
    return Settings(first, last, [int(t) for t in options.player_threads.split(",")],
                    [int(v) for v in options.variants.split(",")], **counts)


# ---- The runs ----

@dataclasses.dataclass(frozen=True)
class Run:
    """One arcade-match run: this many games from this seed, with a thread count on a variant."""
    threads: int
    variant: int
    first_seed: int
    games: int

    def line(self):
        """Its line of runs.txt, the columns GNU parallel hands to the command as {1} to {4}."""
        return f"{self.threads} {self.variant} {self.first_seed} {self.games}"

    def seeds_text(self):
        if self.games == 1:
            return f"seed {self.first_seed}"
        return f"seeds {self.first_seed}-{self.first_seed + self.games - 1}"


def plan_runs(settings):
    """The seeds cut into the fewest runs of at most --shard games, as even as they go (six seeds
    by five: three and three), for each thread count on each variant."""
    seed_count = settings.last_seed - settings.first_seed + 1
    run_count = -(-seed_count // settings.shard)
    runs = []
    for threads in settings.threads:
        for variant in settings.variants:
            seed = settings.first_seed
            for r in range(run_count):
                games = seed_count // run_count + (1 if r < seed_count % run_count else 0)
                runs.append(Run(threads, variant, seed, games))
                seed += games
    return runs


# ---- The logins ----

@dataclasses.dataclass(frozen=True)
class Host:
    """A login of the --sshloginfile. `login` is the login as GNU parallel names it in the job
    log; `prefix` what it takes before it (host group, processor count); `ssh` the command that
    reaches the host, or None for this machine (':')."""
    prefix: str
    login: str
    name: str
    ssh: tuple | None


LOCAL = Host("", ":", "local", None)
LOGIN_PREFIX = re.compile(r"((@[^/]*/)?([0-9]+/)?)(.*)", re.S)


def parse_logins(text, ssh_wrapper):
    """The hosts of a login file in GNU parallel's format: logins one a line or several split by
    commas, '#' lines left out. A login with its own ssh command keeps it, save that a plain
    `ssh` becomes the wrapper that holds this tournament's options; a bare host gets the
    wrapper."""
    hosts = []
    for line in text.split("\n"):
        if re.match(r"\s*#", line):
            continue
        for part in line.split(","):
            words = part.split()
            if not words:
                continue
            prefix_and_rest = LOGIN_PREFIX.fullmatch(words[0])
            prefix, words[0] = prefix_and_rest[1], prefix_and_rest[4]
            if not words[0]:
                words = words[1:]
            if not words:
                continue
            host = words[-1]
            if host == ":":
                hosts.append(dataclasses.replace(LOCAL, prefix=prefix))
                continue
            command = words[:-1] or ["ssh"]
            if command[0] == "ssh":
                command[0] = ssh_wrapper
            hosts.append(Host(prefix, " ".join(command + [host]), host, tuple(command)))
    return hosts


def ssh_wrapper_text(known_hosts):
    """The ssh every login gets: no prompts, no host-key notices in the shards' error files, and
    the keys of hosts first met kept in the tournament's own file (the user's own is read too)."""
    option = shlex.quote(f'UserKnownHostsFile="{known_hosts}" ~/.ssh/known_hosts')
    return ("#!/bin/bash\n"
            "exec ssh -o BatchMode=yes -o ConnectTimeout=10 -o ServerAliveInterval=15"
            " -o ServerAliveCountMax=4 \\\n"
            f"  -o LogLevel=ERROR -o StrictHostKeyChecking=accept-new -o {option} \"$@\"\n")


# ---- The hosts' check and supply ----

def program_folder(program_hash):
    """The folder of the program on every host, ':' included, as the host's shell reads it: named
    by its hash, so that all play the same build even if this tree is rebuilt meanwhile."""
    return f'"${{XDG_CACHE_HOME:-$HOME/.cache}}/quorvane/tournament/{program_hash}"'


def check_script(program_hash):
    """Prints the folder, then the hash of the program there if there is one, which must then
    start."""
    return (f"d={program_folder(program_hash)}"
            ' && mkdir -p "$d" && printf "%s\\n" "$d" &&'
            ' if [ -x "$d/arcade-match" ]; then sha256sum <"$d/arcade-match" | cut -c1-64'
            ' && "$d/arcade-match" --help >/dev/null; fi')


@dataclasses.dataclass(frozen=True)
class Check:
    """What a host's check printed (the folder, then the program's hash if it had one), its exit
    status and the line of its errors that says why it failed."""
    lines: list
    status: int
    error: str


def check_error(errors, status):
    """The line of a failed check that says why: ssh's or the program's own, not parallel's."""
    lines = [line for line in errors.replace("\r", "").split("\n")
             if line.strip() and not line.startswith("parallel: ")]
    return lines[-1] if lines else f"exit {status}"


def bring_error(output):
    """The line of rsync's output that says why the program could not be brought."""
    lines = [line for line in output.replace("\r", "").split("\n") if line.strip()]
    return lines[0] if lines else ""


def judge_host(check, program_hash, brought=None):
    """The host's state and its reason, from its check: `brought` is None on the first check, and
    rsync's error line (empty if none) on the check after bringing the program. None where the
    first check finds a host that lacks the program and can be given it."""
    has_program = len(check.lines) > 1 and check.lines[1] == program_hash
    if has_program and check.status == 0:
        how = "had the program in" if brought is None else "the program brought to"
        return READY, f"{how} {check.lines[0]}"
    if has_program:
        what = "the program" if brought is None else "the program brought"
        return LEFT_OUT, f"{what} does not start: {check.error}"
    if not check.lines:
        return LEFT_OUT, check.error
    if brought is None:
        return None
    return LEFT_OUT, f"the program could not be brought: {brought or 'its hash differs'}"


@dataclasses.dataclass(frozen=True)
class Standing:
    """A host after its check: ready to play, or left out, and why."""
    host: Host
    state: str
    detail: str


def bring_command(host, match, folder):
    """The rsync that puts the program in the folder its check printed."""
    target = f"{folder}/arcade-match"
    if host.ssh is None:
        return ["rsync", match, target]
    return ["rsync", "--protect-args", "-e", " ".join(host.ssh), match, f"{host.name}:{target}"]


class Children:
    """The processes this tournament started and has not yet seen end: the hosts' checks, the
    copies, GNU parallel. On every way out, stop() ends those still running."""

    def __init__(self):
        self.running = []

    def start(self, args, **options):
        process = subprocess.Popen(args, **options)
        self.running.append(process)
        return process

    def wait(self, process, timeout=None):
        status = process.wait(timeout)
        self.running.remove(process)
        return status

    def stop(self):
        # GNU parallel ignores TERM until its first run starts, and stops its runs at once on the
        # second, so TERM is sent every tenth of a second till it is gone, for three seconds.
        for process in self.running:
            for _ in range(30):
                if process.poll() is not None:
                    break
                process.send_signal(signal.SIGTERM)
                try:
                    process.wait(0.1)
                except subprocess.TimeoutExpired:
                    pass
            else:
                process.kill()
                process.wait()
        self.running = []


def check_hosts(indexed_hosts, script, children, tmp):
    """Runs the check on these hosts at once; their Checks by index."""
    started = {}
    for i, host in indexed_hosts:
        with open(f"{tmp}/check.{i}.out", "w") as out, open(f"{tmp}/check.{i}.err", "w") as err:
            started[i] = children.start(
                ["parallel", "--nonall", "-S", host.prefix + host.login, script],
                stdout=out, stderr=err, stdin=subprocess.DEVNULL)
    checks = {}
    for i, process in started.items():
        status = children.wait(process)
        with open(f"{tmp}/check.{i}.out", errors="replace") as out:
            lines = out.read().split("\n")
        if lines[-1] == "":
            lines.pop()
        with open(f"{tmp}/check.{i}.err", errors="replace") as err:
            checks[i] = Check(lines, status, check_error(err.read(), status))
    return checks


def supply_hosts(hosts, match, program_hash, children, tmp):
    """Each host's Standing: those that lack the program get it by rsync, and are checked
    again."""
    script = check_script(program_hash)
    checks = check_hosts(enumerate(hosts), script, children, tmp)
    states = {i: judge_host(checks[i], program_hash) for i in checks}
    lacking = [i for i, state in states.items() if state is None]
    copies = {}
    for i in lacking:
        with open(f"{tmp}/bring.{i}.err", "w") as output:
            copies[i] = children.start(bring_command(hosts[i], match, checks[i].lines[0]),
                                       stdout=output, stderr=subprocess.STDOUT,
                                       stdin=subprocess.DEVNULL)
    for process in copies.values():
        children.wait(process)
    rechecks = check_hosts([(i, hosts[i]) for i in lacking], script, children, tmp)
    for i in lacking:
        with open(f"{tmp}/bring.{i}.err", errors="replace") as output:
            states[i] = judge_host(rechecks[i], program_hash, bring_error(output.read()))
    return [Standing(host, *states[i]) for i, host in enumerate(hosts)]


# ---- The games ----

def shell_word(text):
    """The text as one word to the shell, a backslash before each character the shell would
    otherwise read (as bash's printf %q writes a printable word)."""
    if not text.isprintable():
        return shlex.quote(text)
    word = []
    for place, character in enumerate(text):
        at_start = place == 0
        after_assignment = place > 0 and text[place - 1] in "=:"
        if (character in " \t\n'\"\\|&;()<>!{}*[]?^$`,"
                or (character == "~" and (at_start or after_assignment))
                or (character == "#" and at_start)):
            word.append("\\")
        word.append(character)
    return "".join(word)


def run_command(program, frames):
    """The command GNU parallel runs for each line of runs.txt. Each run writes its JSON to
    standard output, which parallel brings back from any host; an exit of 2 (the player warned)
    still wrote every game."""
    return (f"{program} --no-report --player-threads {{1}} --variant {{2}} --seed {{3}}"
            f" --games {{4}} --frames {frames} --json /dev/fd/3 3>&1 >/dev/null || [ $? -eq 2 ]")


def run_ended(fields, runs, name_of, number):
    """The progress line of a job log line (its fields), the `number`th run to end."""
    run = runs[int(fields[0]) - 1]
    login, runtime, status = fields[1], fields[3], fields[6]
    where = name_of.get(login, login)
    if status == "0":
        how = f"played on {where} in {runtime.replace(' ', '')} s"
    else:
        how = f"failed on {where} (exit {status})"
    return (f"{NAME}: run {number} of {len(runs)} {how}: threads {run.threads},"
            f" variant {run.variant}, {run.seeds_text()}")


class JoblogFollower:
    """Reads the job log as GNU parallel writes it, a line per finished run once it is whole."""

    def __init__(self, path):
        self.path = path
        self.position = 0
        self.partial = b""

    def new_lines(self):
        try:
            with open(self.path, "rb") as joblog:
                joblog.seek(self.position)
                data = joblog.read()
        except OSError:
            return []
        self.position += len(data)
        *lines, self.partial = (self.partial + data).split(b"\n")
        return [line.decode(errors="replace") for line in lines]


def play(runs, standings, program, settings, out, tmp, children, over_ssh):
    """Plays the runs on the ready hosts through GNU parallel; on a terminal with its estimate,
    otherwise with a line per finished run on standard error."""
    options = ["--colsep", " ", "--joblog", f"{out}/joblog",
               "--results", f"{out}/shards/{{1}}-{{2}}-{{3}}/"]
    if settings.jobs:
        options += ["--jobs", str(settings.jobs)]
    if over_ssh:
        # A run that fails is tried again on the next host, each host once.
        ready = [standing.host for standing in standings if standing.state == READY]
        with open(f"{tmp}/ready", "w") as logins:
            logins.writelines(f"{host.prefix}{host.login}\n" for host in ready)
        options += ["--sshloginfile", f"{tmp}/ready", "--retries", str(len(ready))]
    on_terminal = sys.stderr.isatty()
    if on_terminal:
        options.append("--eta")
    parallel = children.start(["parallel", *options, run_command(program, settings.frames),
                               "::::", f"{out}/runs.txt"], stdin=subprocess.DEVNULL)
    follower = JoblogFollower(f"{out}/joblog")
    name_of = {standing.host.login: standing.host.name for standing in standings}
    ended = 0
    while True:
        try:
            children.wait(parallel, None if on_terminal else 0.1)
            finished = True
        except subprocess.TimeoutExpired:
            finished = False
        if not on_terminal:
            for line in follower.new_lines():
                fields = line.split("\t")
                if len(fields) < 7 or not fields[0].isdigit():
                    continue
                ended += 1
                print(run_ended(fields, runs, name_of, ended), file=sys.stderr, flush=True)
        if finished:
            return


# ---- The merge ----

def last_tries(joblog_lines, name_of):
    """The host and exit status of each run's last try, by the run's line number."""
    tries = {}
    for line in joblog_lines[1:]:
        fields = line.rstrip("\n").split("\t")
        tries[int(fields[0])] = (name_of.get(fields[1], fields[1]), int(fields[6]))
    return tries


def last_line(text):
    lines = [line.strip() for line in text.split("\n") if line.strip()]
    return lines[-1] if lines else ""


def seed_ranges(seeds):
    """Seeds as the user reads them: "1-3, 5"."""
    parts, seeds = [], sorted(seeds)
    i = 0
    while i < len(seeds):
        j = i
        while j + 1 < len(seeds) and seeds[j + 1] == seeds[j] + 1:
            j += 1
        parts.append(str(seeds[i]) if i == j else f"{seeds[i]}-{seeds[j]}")
        i = j + 1
    return ", ".join(parts)


def collect_games(runs, shards, tries):
    """The games of every run and the seeds missing from each. `shards` holds each run's standard
    output (None where there is none) and error output; a run's games are those of its seeds in
    its JSON, given its thread count and variant."""
    games, missing = [], []
    for number, (run, (output, errors)) in enumerate(zip(runs, shards), 1):
        wanted = set(range(run.first_seed, run.first_seed + run.games))
        played = []
        try:
            played = [game for game in json.loads(output)["games"] if game["seed"] in wanted]
        except (ValueError, KeyError, TypeError):
            pass
        for game in played:
            game["player_threads"] = run.threads
            game["variant"] = run.variant
            games.append(game)
        lost = sorted(wanted - {game["seed"] for game in played})
        if lost:
            host, status = tries.get(number, ("no host", None))
            error = last_line(errors) or (f"exit {status}" if status is not None else "not played")
            missing.append({"player_threads": run.threads, "variant": run.variant, "seeds": lost,
                            "host": host, "error": error})
    return games, missing


SUMMED = ("score", "ships_lost", "shots_fired", "hits", "frames")


def tally(runs, games):
    """The table's rows by thread count and variant, sorted. A seed is won by the thread count
    that scored most on it (on the same variant); ties go to none. Only seeds played by more than
    one thread count are compared."""
    rows = {(run.threads, run.variant): dict({key: 0 for key in SUMMED}, games=0, won=0,
                                             seeds_compared=0) for run in runs}
    for game in games:
        row = rows[(game["player_threads"], game["variant"])]
        for key in SUMMED:
            row[key] += game[key]
        row["games"] += 1
    by_seed = {}
    for game in games:
        by_seed.setdefault((game["variant"], game["seed"]), []).append(game)
    for (variant, _), played in by_seed.items():
        if len(played) < 2:
            continue
        for game in played:
            rows[(game["player_threads"], variant)]["seeds_compared"] += 1
        best = max(game["score"] for game in played)
        winners = [game for game in played if game["score"] == best]
        if len(winners) == 1:
            rows[(winners[0]["player_threads"], variant)]["won"] += 1
    return [dict(player_threads=t, variant=v, **row) for (t, v), row in sorted(rows.items())]


def report(summary, wanted_games, out):
    """The lines printed: the count, the table, then what warned, what was left out and what is
    missing."""
    games = summary["games"]
    lines = [f"{len(games)} of {wanted_games} games in {summary['seconds']} s;"
             f" merged into {os.path.join(out, 'tournament.json')}",
             f"{'threads':>7} {'variant':>7} {'games':>6} {'score/game':>11} {'lost/game':>10}"
             f" {'shots/game':>11} {'hit share':>10} {'seeds won':>10}"]
    for row in summary["rows"]:
        t, v, n = row["player_threads"], row["variant"], row["games"]
        if n == 0:
            lines.append(f"{t:>7} {v:>7} {0:>6} {'-':>11} {'-':>10} {'-':>11} {'-':>10} {'-':>10}")
            continue
        hit = f"{row['hits'] / row['shots_fired']:.1%}" if row["shots_fired"] else "-"
        won = f"{row['won'] / row['seeds_compared']:.0%}" if row["seeds_compared"] else "-"
        lines.append(f"{t:>7} {v:>7} {n:>6} {row['score'] / n:>11.0f}"
                     f" {row['ships_lost'] / n:>10.2f} {row['shots_fired'] / n:>11.0f}"
                     f" {hit:>10} {won:>10}")
    warned = sum(1 for game in games if game.get("player_warnings", 0))
    if warned:
        lines.append(f"the player warned in {warned} games"
                     f" (the shards' stderr in {os.path.join(out, 'shards')})")
    for host in summary["hosts"]:
        if host["state"] != READY:
            lines.append(f"host {host['name']} left out: {host['detail']}")
    for m in summary["missing"]:
        seeds = "seed" if len(m["seeds"]) == 1 else "seeds"
        lines.append(f"missing: threads {m['player_threads']}, variant {m['variant']},"
                     f" {seeds} {seed_ranges(m['seeds'])} (on {m['host']}: {m['error']})")
    return lines


def read_file(path):
    try:
        with open(path, errors="replace") as f:
            return f.read()
    except OSError:
        return None


def merge(runs, standings, program_hash, took, out, ssh_wrapper):
    """Merges the shards into tournament.json and prints the table; the exit code."""
    name_of = {standing.host.login: standing.host.name for standing in standings}
    tries = {}
    joblog = read_file(f"{out}/joblog")
    if joblog is not None:
        lines = joblog.splitlines(keepends=True)
        tries = last_tries(lines, name_of)
        # The ssh wrapper goes with this tournament, so the log is left naming plain ssh.
        with open(f"{out}/joblog", "w") as f:
            f.writelines(line.replace(ssh_wrapper + " ", "ssh ") for line in lines)
    shards = []
    for run in runs:
        shard = f"{out}/shards/{run.threads}-{run.variant}-{run.first_seed}"
        shards.append((read_file(f"{shard}/stdout"), read_file(f"{shard}/stderr") or ""))
    games, missing = collect_games(runs, shards, tries)
    summary = {"seconds": took, "program_sha256": program_hash,
               "hosts": [{"name": standing.host.name, "state": standing.state,
                          "detail": standing.detail} for standing in standings],
               "rows": tally(runs, games), "missing": missing, "games": games}
    with open(f"{out}/tournament.json", "w") as f:
        json.dump(summary, f, indent=1)
    for line in report(summary, sum(run.games for run in runs), out):
        print(line)
    return 1 if missing else 0


# ---- The whole ----

class Stopped(Exception):
    """A signal came: the tournament stops with this exit code."""

    def __init__(self, code):
        super().__init__(code)
        self.code = code


def where_the_user_stands():
    """The folder the user's shell says it stands in (links kept as the user typed them), where
    that is this process's folder."""
    here = os.environ.get("PWD", "")
    try:
        if os.path.isabs(here) and os.path.samefile(here, "."):
            return here
    except OSError:
        pass
    return os.getcwd()


def main(argv):
    options = parse_command_line(argv)
    try:
        settings = settings_of(options)
    except ValueError as error:
        fail(str(error))
    if not shutil.which("parallel"):
        fail("GNU parallel is missing (scripts/setup.sh)")
    tree = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    # Paths the user gives are taken from where the user stands.
    here = where_the_user_stands()
    out = os.path.join(here, options.out) if options.out else f"{tree}/build/tournament"
    ssh_login_file = ""
    if options.sshloginfile:
        ssh_login_file = os.path.join(here, options.sshloginfile)
        if not os.access(ssh_login_file, os.R_OK):
            fail(f"cannot read {ssh_login_file}")
        if not shutil.which("rsync") or not shutil.which("ssh"):
            fail("hosts need ssh and rsync here (scripts/setup.sh)")
    match = f"{tree}/build/arcade/arcade-match"
    if not os.access(match, os.X_OK):
        fail(f"build first ({match})")
    with open(match, "rb") as program_file:
        program_hash = hashlib.sha256(program_file.read()).hexdigest()

    tmp = tempfile.mkdtemp(prefix="tournament.", dir=os.environ.get("TMPDIR") or "/tmp")
    children = Children()

    def stopped(signal_number, _):
        raise Stopped(128 + signal_number)

    signal.signal(signal.SIGINT, stopped)
    signal.signal(signal.SIGTERM, stopped)
    try:
        return tournament(settings, out, ssh_login_file, match, program_hash, tmp, children)
    except Stopped as stop:
        return stop.code
    finally:
        signal.signal(signal.SIGINT, signal.SIG_IGN)
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        children.stop()
        shutil.rmtree(tmp, ignore_errors=True)


def tournament(settings, out, ssh_login_file, match, program_hash, tmp, children):
    """The tournament once its command line is checked; the exit code."""
    # GNU parallel splits an ssh login on blanks, and the ssh wrapper stands in the logins.
    if re.search(r"\s", tmp):
        fail(f"TMPDIR must not hold blanks ({tmp})")
    os.makedirs(out, exist_ok=True)
    for old in ("shards", "joblog", "tournament.json"):
        path = os.path.join(out, old)
        if os.path.isdir(path) and not os.path.islink(path):
            shutil.rmtree(path)
        elif os.path.lexists(path):
            os.remove(path)
    os.makedirs(f"{out}/shards")
    runs = plan_runs(settings)
    with open(f"{out}/runs.txt", "w") as f:
        f.writelines(run.line() + "\n" for run in runs)

    ssh_wrapper = f"{tmp}/ssh"
    if not ssh_login_file:
        standings = [Standing(LOCAL, READY, "this tree")]
        program = shell_word(match)
        print(f"{NAME}: arcade-match sha256 {program_hash}, on this machine", file=sys.stderr)
    else:
        cache_home = os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache")
        cache = f"{cache_home}/quorvane/tournament"
        os.makedirs(cache, exist_ok=True)
        with open(ssh_wrapper, "w") as f:
            f.write(ssh_wrapper_text(f"{cache}/known_hosts"))
        os.chmod(ssh_wrapper, 0o755)
        with open(ssh_login_file, errors="replace") as f:
            hosts = parse_logins(f.read(), ssh_wrapper)
        if not hosts:
            fail(f"no host in {ssh_login_file}")
        program = f"{program_folder(program_hash)}/arcade-match"
        print(f"{NAME}: arcade-match sha256 {program_hash}, on {len(hosts)} hosts",
              file=sys.stderr, flush=True)
        standings = supply_hosts(hosts, match, program_hash, children, tmp)
    for standing in standings:
        print(f"{NAME}: host {standing.host.name}: {standing.state} ({standing.detail})",
              file=sys.stderr)
    ready = any(standing.state == READY for standing in standings)
    if not ready:
        print(f"{NAME}: no host can play", file=sys.stderr)
    sys.stderr.flush()

    started = int(time.time())
    if ready:
        play(runs, standings, program, settings, out, tmp, children, bool(ssh_login_file))
    took = int(time.time()) - started
    return merge(runs, standings, program_hash, took, out, ssh_wrapper)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
