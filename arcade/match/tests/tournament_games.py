#!/usr/bin/env python3
"""Checks a tournament's merged games against direct runs of the match runner, game by game.

    tournament_games.py TOURNAMENT_JSON SEEDS DIRECT_JSON...

SEEDS ("1-6" or "1,2,4") are the seeds the tournament must hold, for each thread count of the
direct runs (one arcade-match --json per thread count, over all the seeds). The merged games
must be exactly those, each equal to its direct game in every field but its place in its run.
"""
import json
import sys


def seeds_of(text):
    seeds = set()
    for part in text.split(","):
        first, _, last = part.partition("-")
        seeds.update(range(int(first), int(last or first) + 1))
    return seeds


def main():
    tournament_path, seeds_text, *direct_paths = sys.argv[1:]
    seeds = seeds_of(seeds_text)
    expected = {}
    for path in direct_paths:
        with open(path) as f:
            direct = json.load(f)
        threads = direct["total"]["player_threads"]
        for game in direct["games"]:
            if game["seed"] in seeds:
                expected[(threads, game["seed"])] = {k: v for k, v in game.items() if k != "game"}
    with open(tournament_path) as f:
        merged_games = json.load(f)["games"]
    merged = {}
    for game in merged_games:
        key = (game["player_threads"], game["seed"])
        if key in merged:
            sys.exit(f"game of threads {key[0]}, seed {key[1]} merged twice")
        merged[key] = {k: v for k, v in game.items() if k not in ("game", "player_threads")}
    if set(merged) != set(expected):
        sys.exit(f"merged games {sorted(merged)}, expected {sorted(expected)}")
    for key in sorted(expected):
        if merged[key] != expected[key]:
            sys.exit(f"threads {key[0]}, seed {key[1]}: merged {merged[key]}, direct {expected[key]}")
    print(f"{len(merged)} merged games equal the direct runs")


if __name__ == "__main__":
    main()
