#!/usr/bin/env python3
"""The tournament's functions from tables of cases: the command line, the plan of the runs, the
logins, the hosts' check, the progress lines and the merge. The programs themselves run in
tournament_local.sh and tournament_hosts.sh.

    tournament_test.py [unittest options]
"""
import contextlib
import io
import json
import os
import pathlib
import shlex
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[3] / "scripts"))
import tournament  # noqa: E402
from tournament import Check, Host, Run  # noqa: E402

HASH = "ab" * 32
WRAPPER = "/tmp/tournament.x/ssh"


def settings(seeds="1-100", threads="1,2", variants="0", frames="18000", shard="5", jobs=""):
    options = tournament.parse_command_line(
        ["--seeds", seeds, "--player-threads", threads, "--variants", variants,
         "--frames", frames, "--shard", shard, "--jobs", jobs])
    return tournament.settings_of(options)


def game(seed, score, threads=None, variant=None, **fields):
    played = {"seed": seed, "score": score, "ships_lost": 1, "shots_fired": 10, "hits": 5,
              "frames": 300, **fields}
    if threads is not None:
        played.update(player_threads=threads, variant=variant)
    return played


class CommandLineTest(unittest.TestCase):
    def test_wrong_command_lines_name_the_fault_then_print_the_help(self):
        cases = [
            (["--help"], ""),
            (["-h"], ""),
            (["--seeds"], ""),
            (["--seeds", "1-6", "--frames"], ""),
            (["--bogus", "1"], "tournament.sh: unknown argument --bogus\n"),
            (["--seeds", "1-6", "extra"], "tournament.sh: unknown argument extra\n"),
            (["--see", "1-6"], "tournament.sh: unknown argument --see\n"),
        ]
        for argv, message in cases:
            with self.subTest(argv=argv):
                errors = io.StringIO()
                with contextlib.redirect_stderr(errors), self.assertRaises(SystemExit) as exit:
                    tournament.parse_command_line(argv)
                self.assertEqual(exit.exception.code, 1)
                self.assertEqual(errors.getvalue(), message + tournament.__doc__)

    def test_values_are_checked(self):
        cases = [
            ({"seeds": "x"}, "--seeds A-B"),
            ({"seeds": "1-2-3"}, "--seeds A-B"),
            ({"seeds": "1-6\n"}, "--seeds A-B"),
            ({"seeds": "5-1"}, "--seeds A-B with A <= B"),
            ({"threads": "3"}, "--player-threads takes 1 and 2"),
            ({"threads": "1,"}, "--player-threads takes 1 and 2"),
            ({"variants": "4"}, "--variants takes 0 to 3"),
            ({"frames": "0"}, "--frames N"),
            ({"frames": "01"}, "--frames N"),
            ({"shard": "x"}, "--shard N"),
            ({"jobs": "0"}, "--jobs N"),
        ]
        for values, message in cases:
            with self.subTest(values=values), self.assertRaises(ValueError) as error:
                settings(**values)
            self.assertEqual(str(error.exception), message)

    def test_defaults_and_given_values(self):
        self.assertEqual(settings(), tournament.Settings(1, 100, [1, 2], [0], 18000, 5, None))
        self.assertEqual(settings("7-7", "2", "3,1", "300", "1", "4"),
                         tournament.Settings(7, 7, [2], [3, 1], 300, 1, 4))


class PlanTest(unittest.TestCase):
    def test_runs_of_each_thread_count_on_each_variant(self):
        cases = [
            # seeds, shard, threads, variants: the lines of runs.txt
            ("1-6", "5", "1", "0", ["1 0 1 3", "1 0 4 3"]),
            ("1-10", "5", "1", "0", ["1 0 1 5", "1 0 6 5"]),
            ("1-11", "5", "2", "0", ["2 0 1 4", "2 0 5 4", "2 0 9 3"]),
            ("3-3", "5", "1", "0", ["1 0 3 1"]),
            ("1-4", "10", "1", "0", ["1 0 1 4"]),
            ("1-2", "1", "1,2", "0,3", ["1 0 1 1", "1 0 2 1", "1 3 1 1", "1 3 2 1",
                                         "2 0 1 1", "2 0 2 1", "2 3 1 1", "2 3 2 1"]),
        ]
        for seeds, shard, threads, variants, lines in cases:
            with self.subTest(seeds=seeds, shard=shard, threads=threads, variants=variants):
                runs = tournament.plan_runs(settings(seeds, threads, variants, shard=shard))
                self.assertEqual([run.line() for run in runs], lines)

    def test_every_seed_once_in_the_fewest_runs_as_even_as_they_go(self):
        for seed_count in range(1, 40):
            for shard in range(1, 12):
                with self.subTest(seed_count=seed_count, shard=shard):
                    runs = tournament.plan_runs(
                        settings(f"10-{9 + seed_count}", "1", shard=str(shard)))
                    self.assertEqual(len(runs), -(-seed_count // shard))
                    seeds = [run.first_seed + i for run in runs for i in range(run.games)]
                    self.assertEqual(seeds, list(range(10, 10 + seed_count)))
                    sizes = {run.games for run in runs}
                    self.assertLessEqual(max(sizes), shard)
                    self.assertLessEqual(max(sizes) - min(sizes), 1)


class LoginsTest(unittest.TestCase):
    def test_logins_in_parallels_format(self):
        local = Host("", ":", "local", None)
        cases = [
            (":", [local]),
            ("lab-1", [Host("", f"{WRAPPER} lab-1", "lab-1", (WRAPPER,))]),
            ("ssh -p 2222 me@lab-2", [Host("", f"{WRAPPER} -p 2222 me@lab-2", "me@lab-2",
                                           (WRAPPER, "-p", "2222"))]),
            ("/opt/myssh -x lab-3", [Host("", "/opt/myssh -x lab-3", "lab-3",
                                          ("/opt/myssh", "-x"))]),
            ("4/:", [Host("4/", ":", "local", None)]),
            ("1/ssh lab-1", [Host("1/", f"{WRAPPER} lab-1", "lab-1", (WRAPPER,))]),
            ("@group/2/lab-1", [Host("@group/2/", f"{WRAPPER} lab-1", "lab-1", (WRAPPER,))]),
            ("8/ lab-1", [Host("8/", f"{WRAPPER} lab-1", "lab-1", (WRAPPER,))]),
            (":, lab-1 ,,\tlab-2", [local, Host("", f"{WRAPPER} lab-1", "lab-1", (WRAPPER,)),
                                    Host("", f"{WRAPPER} lab-2", "lab-2", (WRAPPER,))]),
            ("# the lab\n  # lab-9\n\n   \n:\r\n", [local]),
            ("4/", []),
            ("", []),
        ]
        for text, hosts in cases:
            with self.subTest(text=text):
                self.assertEqual(tournament.parse_logins(text, WRAPPER), hosts)


class HostCheckTest(unittest.TestCase):
    def test_state_from_the_check(self):
        folder = f"/home/me/.cache/quorvane/tournament/{HASH}"
        cases = [
            # lines, status, error, rsync's error (None: the first check), expected
            ([folder, HASH], 0, "", None, ("ready", f"had the program in {folder}")),
            ([folder, HASH], 0, "", "", ("ready", f"the program brought to {folder}")),
            ([folder, HASH], 127, "libz.so.1: cannot open", None,
             ("left out", "the program does not start: libz.so.1: cannot open")),
            ([folder, HASH], 1, "exit 1", "",
             ("left out", "the program brought does not start: exit 1")),
            ([], 255, "ssh: connect to host lab-3: Connection refused", None,
             ("left out", "ssh: connect to host lab-3: Connection refused")),
            ([], 255, "ssh: connect to host lab-3: Connection refused", "",
             ("left out", "ssh: connect to host lab-3: Connection refused")),
            ([folder], 0, "", None, None),
            ([folder, "cd" * 32], 0, "", None, None),
            ([folder], 0, "", "rsync: command not found",
             ("left out", "the program could not be brought: rsync: command not found")),
            ([folder, "cd" * 32], 0, "", "",
             ("left out", "the program could not be brought: its hash differs")),
        ]
        for lines, status, error, brought, expected in cases:
            with self.subTest(lines=lines, status=status, brought=brought):
                check = Check(lines, status, error)
                self.assertEqual(tournament.judge_host(check, HASH, brought), expected)

    def test_the_error_line_that_says_why(self):
        cases = [
            ("ssh: connect to host x: Connection refused\r\n", 255,
             "ssh: connect to host x: Connection refused"),
            ("first\nlast\nparallel: Warning: host x\n  \n", 1, "last"),
            ("parallel: Error: nothing\n", 3, "exit 3"),
            ("", 127, "exit 127"),
        ]
        for errors, status, line in cases:
            with self.subTest(errors=errors):
                self.assertEqual(tournament.check_error(errors, status), line)
        self.assertEqual(tournament.bring_error("\n  \nrsync: failed\r\nrsync error: x\n"),
                         "rsync: failed")
        self.assertEqual(tournament.bring_error(""), "")

    def test_check_and_copy_commands(self):
        folder = f"/home/me/.cache/quorvane/tournament/{HASH}"
        host = Host("1/", f"{WRAPPER} -p 2222 lab-2", "lab-2", (WRAPPER, "-p", "2222"))
        self.assertEqual(tournament.bring_command(host, "/t/arcade-match", folder),
                         ["rsync", "--protect-args", "-e", f"{WRAPPER} -p 2222",
                          "/t/arcade-match", f"lab-2:{folder}/arcade-match"])
        self.assertEqual(tournament.bring_command(tournament.LOCAL, "/t/arcade-match", folder),
                         ["rsync", "/t/arcade-match", f"{folder}/arcade-match"])
        self.assertIn(f'/quorvane/tournament/{HASH}"', tournament.check_script(HASH))

    def test_the_ssh_options_reach_ssh_as_one_word_each(self):
        text = tournament.ssh_wrapper_text("/home/me/.cache/quorvane/tournament/known_hosts")
        words = shlex.split(text.split("exec ", 1)[1].replace("\\\n", ""))
        self.assertEqual(words[0], "ssh")
        self.assertIn('UserKnownHostsFile="/home/me/.cache/quorvane/tournament/known_hosts"'
                      " ~/.ssh/known_hosts", words)
        self.assertIn("BatchMode=yes", words)
        self.assertEqual(words[-1], "$@")


class GamesTest(unittest.TestCase):
    def test_a_path_is_one_word_to_the_shell(self):
        cases = ["/work/tree with space/build/arcade/arcade-match", "~/x", "#x", "a#b",
                 "it's \"q\" $HOME `c` *?[] ^!|&;<>(){},", "tab\there", "plain/path-1.2_x+y@z%"]
        for path in cases:
            with self.subTest(path=path):
                word = tournament.shell_word(path)
                shell = subprocess.run(["sh", "-c", f"printf '%s|' {word}"], check=True,
                                       capture_output=True, text=True)
                self.assertEqual(shell.stdout, path + "|")
        self.assertEqual(tournament.shell_word("/a b/c"), "/a\\ b/c")

    def test_a_progress_line_per_finished_run(self):
        runs = [Run(1, 0, 1, 3), Run(2, 3, 7, 1)]
        names = {":": "local", f"{WRAPPER} me@lab-2": "me@lab-2"}
        cases = [
            (["1", ":", "1797177440.604", "     9.420", "0", "1991", "0", "0", "cmd"], 1,
             "tournament.sh: run 1 of 2 played on local in 9.420 s: threads 1, variant 0,"
             " seeds 1-3"),
            (["2", f"{WRAPPER} me@lab-2", "1797177440.604", "0.5", "0", "0", "255", "0", "cmd"],
             2, "tournament.sh: run 2 of 2 failed on me@lab-2 (exit 255): threads 2, variant 3,"
             " seed 7"),
            (["2", "ssh other", "1797177440.604", "1.000", "0", "0", "0", "0", "cmd"], 2,
             "tournament.sh: run 2 of 2 played on ssh other in 1.000 s: threads 2, variant 3,"
             " seed 7"),
        ]
        for fields, number, line in cases:
            with self.subTest(fields=fields):
                self.assertEqual(tournament.run_ended(fields, runs, names, number), line)

    def test_the_job_log_is_read_a_whole_line_at_a_time(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "joblog")
            follower = tournament.JoblogFollower(path)
            self.assertEqual(follower.new_lines(), [])
            steps = [("Seq\tHost\n1\t:", ["Seq\tHost"]), ("\t0\n", ["1\t:\t0"]), ("", []),
                     ("2\t:\t1\n3\t:\t0\n", ["2\t:\t1", "3\t:\t0"])]
            for written, lines in steps:
                with open(path, "a") as joblog:
                    joblog.write(written)
                self.assertEqual(follower.new_lines(), lines)


class MergeTest(unittest.TestCase):
    def test_last_try_of_each_run(self):
        names = {":": "local", f"{WRAPPER} lab-2": "lab-2"}
        joblog = ["Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n",
                  "2\t:\t0\t1\t0\t0\t0\t0\tc\n",
                  f"1\t{WRAPPER} lab-2\t0\t1\t0\t0\t255\t0\tc\n",
                  "1\t:\t0\t1\t0\t0\t0\t0\tc\n",
                  "3\tssh lab-9\t0\t1\t0\t0\t1\t0\tc\n"]
        self.assertEqual(tournament.last_tries(joblog, names),
                         {1: ("local", 0), 2: ("local", 0), 3: ("ssh lab-9", 1)})

    def test_seed_ranges(self):
        cases = [([3], "3"), ([1, 2, 3], "1-3"), ([5, 1, 2, 3, 9, 10], "1-3, 5, 9-10"), ([], "")]
        for seeds, text in cases:
            with self.subTest(seeds=seeds):
                self.assertEqual(tournament.seed_ranges(seeds), text)

    def test_games_of_their_seeds_and_the_seeds_missing(self):
        runs = [Run(1, 0, 1, 3), Run(1, 0, 4, 3), Run(2, 1, 1, 2), Run(2, 1, 3, 1)]
        played = json.dumps({"games": [game(1, 10), game(2, 20), game(9, 90)]})
        shards = [(played, ""),
                  (None, "arcade-match: starting\n\narcade-match: no games here\n\n"),
                  ("{not json", ""),
                  (json.dumps({"total": {}}), "")]
        tries = {1: ("local", 0), 2: ("lab-2", 1), 4: ("lab-2", 1)}
        games, missing = tournament.collect_games(runs, shards, tries)
        self.assertEqual(games, [game(1, 10, 1, 0), game(2, 20, 1, 0)])
        self.assertEqual(missing, [
            {"player_threads": 1, "variant": 0, "seeds": [3], "host": "local", "error": "exit 0"},
            {"player_threads": 1, "variant": 0, "seeds": [4, 5, 6], "host": "lab-2",
             "error": "arcade-match: no games here"},
            {"player_threads": 2, "variant": 1, "seeds": [1, 2], "host": "no host",
             "error": "not played"},
            {"player_threads": 2, "variant": 1, "seeds": [3], "host": "lab-2",
             "error": "exit 1"},
        ])

    def test_rows_and_seeds_won(self):
        runs = [Run(1, 0, 1, 3), Run(2, 0, 1, 3), Run(1, 2, 1, 1), Run(2, 3, 1, 1)]
        games = [game(1, 100, 1, 0), game(1, 50, 2, 0),      # seed 1: one thread wins
                 game(2, 70, 1, 0), game(2, 70, 2, 0),       # seed 2: a tie, won by none
                 game(3, 10, 1, 0),                          # seed 3: one thread count alone
                 game(1, 40, 1, 2, shots_fired=0, hits=0)]  # variant 2 alone
        rows = {(r["player_threads"], r["variant"]): r for r in tournament.tally(runs, games)}
        self.assertEqual(list(rows), [(1, 0), (1, 2), (2, 0), (2, 3)])
        cases = [
            # row: games, score, won, seeds compared
            ((1, 0), 3, 180, 1, 2),
            ((2, 0), 2, 120, 0, 2),
            ((1, 2), 1, 40, 0, 0),
            ((2, 3), 0, 0, 0, 0),
        ]
        for key, count, score, won, compared in cases:
            with self.subTest(row=key):
                row = rows[key]
                self.assertEqual((row["games"], row["score"], row["won"], row["seeds_compared"]),
                                 (count, score, won, compared))
        self.assertEqual(rows[(1, 0)]["frames"], 900)

    def test_the_table_and_the_lines_under_it(self):
        runs = [Run(1, 0, 1, 2), Run(2, 0, 1, 2), Run(1, 2, 1, 1), Run(2, 2, 1, 1)]
        games = [game(1, 100, 1, 0), game(2, 51, 1, 0, player_warnings=2),
                 game(1, 60, 2, 0), game(2, 70, 2, 0), game(1, 9, 1, 2, shots_fired=0, hits=0)]
        summary = {"seconds": 12, "hosts": [{"name": "local", "state": "ready", "detail": "x"},
                                            {"name": "lab-3", "state": "left out",
                                             "detail": "ssh: Connection refused"}],
                   "rows": tournament.tally(runs, games), "games": games,
                   "missing": [{"player_threads": 2, "variant": 2, "seeds": [1], "host": "lab-2",
                                "error": "exit 255"},
                               {"player_threads": 1, "variant": 3, "seeds": [1, 2, 3, 5],
                                "host": "no host", "error": "not played"}]}
        self.assertEqual(tournament.report(summary, 8, "/out"), [
            "5 of 8 games in 12 s; merged into /out/tournament.json",
            "threads variant  games  score/game  lost/game  shots/game  hit share  seeds won",
            "      1       0      2          76       1.00          10      50.0%        50%",
            "      1       2      1           9       1.00           0          -          -",
            "      2       0      2          65       1.00          10      50.0%        50%",
            "      2       2      0           -          -           -          -          -",
            "the player warned in 1 games (the shards' stderr in /out/shards)",
            "host lab-3 left out: ssh: Connection refused",
            "missing: threads 2, variant 2, seed 1 (on lab-2: exit 255)",
            "missing: threads 1, variant 3, seeds 1-3, 5 (on no host: not played)",
        ])


if __name__ == "__main__":
    unittest.main()
