#!/usr/bin/python3
"""Draws the charts of BENCHMARKS.md as SVG from the JSON reports in bench/results/.

    tools/benchmark_charts.py [RESULTS_FOLDER]

Reads decision_times_before.json and decision_times_after.json (bench/decision-times),
keeping_up.json and, when there, keeping_up_loaded.json (an earlier run on a busier machine)
and keeping_up_raised.json (bench/keeping_up.sh --raise), and scores_before.json and
scores_after.json (arcade-match --json), round_trip/ (bench/round_trip.sh), and
frames_threads1.json and frames_threads2.json (arcade-match --json with one and two player
threads); writes decision_times.svg, late_shares.svg, scores.svg, round_trip.svg and frames.svg
beside them. Runs on Debian's own Python (/usr/bin/python3) with its python3-matplotlib, which
scripts/setup.sh --charts installs.
"""

import json
import pathlib
import sys

import matplotlib

matplotlib.use("svg")
import matplotlib.pyplot as plt  # noqa: E402  (after the backend is chosen)

# Same SVG for the same data: no dates or random ids in the files.
plt.rcParams["svg.hashsalt"] = "quorvane"
plt.rcParams["svg.fonttype"] = "none"


def load(folder, name):
    with open(folder / name, encoding="utf-8") as file:
        return json.load(file)


def decision_times(folder):
    before = load(folder, "decision_times_before.json")["total"]
    after = load(folder, "decision_times_after.json")["total"]
    figure, axes = plt.subplots(figsize=(7, 4))
    shares = [i / 10 for i in range(1001)]  # per cent of decisions at or below the time
    for report, name, colour in ((before, "before", "tab:red"), (after, "after", "tab:blue")):
        for clock, style in (("cpu", "-"), ("wall", ":")):
            times = [ns / 1e6 for ns in report[clock]["per_mille_ns"]]
            label = f"{name}, {'processor time' if clock == 'cpu' else 'wall clock'}"
            axes.plot(times, shares, style, color=colour, label=label)
    axes.axvline(0.35, color="grey", linewidth=0.8)
    axes.text(0.36, 3, "0.35 ms", color="grey")
    axes.set_xscale("log")
    axes.set_xlabel("decision time (ms)")
    axes.set_ylabel("decisions at or below it (%)")
    axes.set_ylim(0, 100.5)
    decisions = after["cpu"]["decisions"]
    axes.set_title(f"Decision time over two seeded five-minute games ({decisions} decisions)")
    axes.grid(True, which="both", linewidth=0.3)
    axes.legend(loc="lower right", fontsize="small")
    figure.tight_layout()
    figure.savefig(folder / "decision_times.svg", metadata={"Date": None})


def late_shares(folder):
    runs = [("keeping_up_loaded.json", "busy machine (load average about 9)"),
            ("keeping_up.json", "quiet machine"),
            ("keeping_up_raised.json", "quiet, network thread and echo client at nice -20")]
    runs = [(load(folder, name), title) for name, title in runs if (folder / name).exists()]
    figure, panels = plt.subplots(1, len(runs), figsize=(4.2 * len(runs), 4), squeeze=False,
                                  sharey=True)
    for axes, (report, title) in zip(panels[0], runs):
        rates = report["rates"]
        player = [100 * float(rate["player"]["late_share"]) for rate in rates]
        echo = [100 * float(rate["echo"]["late_share"]) for rate in rates]
        positions = range(len(rates))
        width = 0.38
        axes.bar([p - width / 2 for p in positions], player, width, label="player", color="tab:blue")
        axes.bar([p + width / 2 for p in positions], echo, width, label="echo client",
                 color="tab:grey")
        axes.set_xticks(list(positions), [str(rate["fps"]) for rate in rates])
        axes.set_xlabel("frames per second")
        axes.set_ylabel("frames answered late (%)")
        axes.set_title(title, fontsize="medium")
        axes.grid(True, axis="y", linewidth=0.3)
        axes.legend()
    figure.suptitle(f"Late answers, player and echo client in the same run "
                    f"({runs[0][0]['frames']} frames of the player's game per rate)")
    figure.tight_layout()
    figure.savefig(folder / "late_shares.svg", metadata={"Date": None})


def scores(folder):
    before = load(folder, "scores_before.json")["games"]
    after = load(folder, "scores_after.json")["games"]
    figure, axes = plt.subplots(figsize=(7, 4))
    seeds = [game["seed"] for game in after]
    positions = range(len(seeds))
    width = 0.38
    axes.bar([p - width / 2 for p in positions], [g["score"] for g in before], width,
             label="before", color="tab:red")
    axes.bar([p + width / 2 for p in positions], [g["score"] for g in after], width,
             label="after", color="tab:blue")
    axes.set_xticks(list(positions), [str(seed) for seed in seeds])
    axes.set_xlabel("seed")
    axes.set_ylabel("score")
    axes.set_title("Score per five-minute game, before and after (the same choices)")
    axes.grid(True, axis="y", linewidth=0.3)
    axes.legend(loc="lower right")
    figure.tight_layout()
    figure.savefig(folder / "scores.svg", metadata={"Date": None})


def round_trip(folder):
    delays = (0, 10, 25, 50)
    figure, (score_axes, lost_axes, fault_axes) = plt.subplots(1, 3, figsize=(13, 4))
    for threads, colour in ((1, "tab:red"), (2, "tab:blue")):
        suffix = f"{threads} thread{'s' if threads > 1 else ''}"
        for jitter, style in ((0, "-o"), (4, ":s")):
            totals = [load(folder, f"round_trip/threads{threads}_latency{d}_jitter{jitter}.json")["total"]
                      for d in delays]
            label = f"{suffix}, jitter {jitter} ms"
            score_axes.plot(delays, [t["score"] / t["games"] for t in totals], style, color=colour, label=label)
            lost_axes.plot(delays, [t["ships_lost"] / t["games"] for t in totals], style, color=colour, label=label)
        wide = load(folder, f"round_trip/threads{threads}_latency50_jitter10.json")["total"]
        label = f"{suffix}, jitter 10 ms"
        score_axes.plot([50], [wide["score"] / wide["games"]], "*", markersize=11, color=colour, label=label)
        lost_axes.plot([50], [wide["ships_lost"] / wide["games"]], "*", markersize=11, color=colour, label=label)
    for axes, what in ((score_axes, "score per game"), (lost_axes, "ships lost per game")):
        axes.set_xticks(delays)
        axes.set_xlabel("one-way delay (ms)")
        axes.set_ylabel(what)
        axes.grid(True, linewidth=0.3)
    score_axes.set_ylim(bottom=0)
    lost_axes.set_ylim(bottom=0)
    score_axes.legend(loc="lower left", fontsize="x-small")

    # The faulty path: the share of the clean score at 0 ms, and ships lost a game, per run.
    runs = []
    for threads in (1, 2):
        clean = load(folder, f"round_trip/threads{threads}_latency0_jitter0.json")["total"]
        for latency in (0, 25):
            for redundant in (0, 1):
                total = load(folder, f"round_trip/threads{threads}_latency{latency}_faults_redundant{redundant}.json")["total"]
                name = f"{threads}T {latency} ms{' +keys' if redundant else ''}"
                runs.append((name, 100.0 * total["score"] / clean["score"], total["ships_lost"] / total["games"],
                             "tab:red" if threads == 1 else "tab:blue"))
    positions = range(len(runs))
    fault_axes.bar(positions, [r[1] for r in runs], color=[r[3] for r in runs], alpha=0.7)
    for x, run in zip(positions, runs):
        fault_axes.text(x, run[1] + 1, f"{run[2]:.1f}", ha="center", fontsize="x-small")
    fault_axes.set_xticks(list(positions))
    fault_axes.set_xticklabels([r[0] for r in runs], rotation=45, ha="right", fontsize="x-small")
    fault_axes.set_ylabel("% of the clean score at 0 ms (ships lost a game on top)")
    fault_axes.set_ylim(0, 110)
    fault_axes.grid(True, axis="y", linewidth=0.3)
    fault_axes.set_title("10 % loss, duplicates, held back", fontsize="small")
    figure.suptitle("The player at a round trip and through faults: twenty seeded games a point (arcade-match, variant 0)")
    figure.tight_layout()
    figure.savefig(folder / "round_trip.svg", metadata={"Date": None})


# Where the frames go, in the order the bars stack them: the report's keys and their names.
FRAME_SPLIT = (
    ("field_empty", "field empty", "tab:gray"),
    ("no_ship", "no ship", "tab:brown"),
    ("shot_fired", "a shot fired", "tab:green"),
    ("slots_full", "every slot in flight", "tab:blue"),
    ("slot_free", "a slot free, no shot", "tab:orange"),
)


def frame_split(folder, threads):
    """The frames of every game of a run, summed by where they went, and the mean flights."""
    games = load(folder, f"frames_threads{threads}.json")["games"]
    split = {key: sum(game["report"]["frames"][key] for game in games) for key, _, _ in FRAME_SPLIT}
    flights = {key: sum(game["report"]["flights"][key] for game in games)
               for key in ("hits", "hit_frames", "misses", "miss_frames")}
    return split, flights


def frames(folder):
    figure, axes = plt.subplots(figsize=(9, 2.8))
    rows = []
    for threads in (1, 2):
        split, flights = frame_split(folder, threads)
        total = sum(split.values())
        left = 0.0
        for key, name, colour in FRAME_SPLIT:
            share = 100.0 * split[key] / total
            axes.barh(len(rows), share, left=left, color=colour, label=name if not rows else None)
            if share >= 4:
                axes.text(left + share / 2, len(rows), f"{share:.1f} %", ha="center", va="center", fontsize="small")
            left += share
        hit_mean = flights["hit_frames"] / max(flights["hits"], 1)
        miss_mean = flights["miss_frames"] / max(flights["misses"], 1)
        rows.append(f"{threads} thread{'s' if threads > 1 else ''}\n"
                    f"hits fly {hit_mean:.1f}, misses {miss_mean:.1f} frames")
    axes.set_yticks(range(len(rows)), rows)
    axes.invert_yaxis()
    axes.set_xlim(0, 100)
    axes.set_xlabel("share of the frames (%)")
    axes.legend(loc="upper center", bbox_to_anchor=(0.5, -0.35), ncol=len(FRAME_SPLIT), fontsize="small")
    axes.set_title("Where the frames go: twenty seeded games (arcade-match, variant 0)")
    figure.tight_layout()
    figure.savefig(folder / "frames.svg", metadata={"Date": None})


def main():
    folder = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "bench/results")
    decision_times(folder)
    late_shares(folder)
    scores(folder)
    round_trip(folder)
    frames(folder)
    print(f"wrote the charts into {folder}")


if __name__ == "__main__":
    main()
