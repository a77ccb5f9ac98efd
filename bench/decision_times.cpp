// decision-times: plays seeded games of the match runner one after another and times every
// decision of the player, by the wall clock (as the match runner's report does) and by the
// thread's own processor time (which leaves out the time the machine gave to others). Writes
// the quantiles of both, game by game and in total, as JSON; tools/benchmark_charts.py draws
// them.
//
//     build/bench/decision-times --games 2 --seed 1 --json out/decision-times.json

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <boost/program_options.hpp>
#include <nlohmann/json.hpp>

#include "arcade/match/match_game.hpp"
#include "arcade/server/quantiles.hpp"
#include "player/frame_pipeline.hpp"

namespace {

namespace po = boost::program_options;

// The clock counts only processor time spent by the calling thread, which is the thread that runs
// the decision callback. It leaves out time when the thread is not running, unlike the wall clock.
// Seconds and nanoseconds are joined into one count: 2 s and 5 ns give 2'000'000'005.
std::int64_t thread_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// steady_clock never goes backwards and its epoch is arbitrary, so only differences between two
// readings mean anything.
std::int64_t wall_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The median, the 99th percentile, the slowest, and the quantiles at every 0.1 % for a chart
// (the sample at rank share * (n - 1), rounded down).
nlohmann::json quantiles(std::vector<std::int64_t> samples) {
    nlohmann::json out;
    if (samples.empty()) return out;
    // The samples arrive by value, so sorting them leaves the caller's vectors in their order.
    // Those vectors are later appended to the totals.
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double share) {
        // The index rounds down from share * (n - 1). For n = 18001, share 0.5 picks index 9000
        // and share 0.999 picks 17982. With one sample every share picks index 0.
        return samples[static_cast<std::size_t>(share * static_cast<double>(samples.size() - 1))];
    };
    out["decisions"] = samples.size();
    // The median and the 99th percentile as the match runner's report takes them.
    out["median_ns"] = samples[arcade::median_rank(samples.size())];
    out["percentile_99_ns"] = samples[arcade::percentile_99_rank(samples.size())];
    out["worst_ns"] = samples.back();
    std::vector<std::int64_t> every;
    // This yields 1001 entries, from share 0.0 (the fastest) to share 1.0 (the last sample, equal
    // to worst_ns).
    for (int i = 0; i <= 1000; ++i) every.push_back(at(i / 1000.0));
    out["per_mille_ns"] = every;
    return out;
}

}  // namespace

int main(int argc, char* argv[]) {
    std::int32_t games = 2;
    std::uint32_t seed = 1;
    std::int64_t frames = 18000;
    std::string json;
    po::options_description description(
        "Usage: decision-times [options]\n"
        "Plays seeded games one at a time and times the player's decisions.\nOptions");
    description.add_options()
        ("help", "show this text")
        ("games", po::value<std::int32_t>(&games)->default_value(games), "games to play")
        ("seed", po::value<std::uint32_t>(&seed)->default_value(seed), "seed of the first game")
        ("frames", po::value<std::int64_t>(&frames)->default_value(frames), "match length in frames")
        ("json", po::value<std::string>(&json), "write the quantiles as JSON to this file");
    try {
        po::variables_map values;
        po::store(po::parse_command_line(argc, argv, description), values);
        po::notify(values);
        if (values.count("help") != 0) {
            std::cout << description;
            return 0;
        }
        // Counts below 1 go through the same po::error path as parse failures, so they print the
        // same way and exit with 1.
        if (games < 1 || frames < 1) throw po::error("--games and --frames must be at least 1");
    } catch (const po::error& error) {
        std::cerr << "decision-times: " << error.what() << "\n";
        return 1;
    }

    nlohmann::json document;
    std::vector<std::int64_t> all_wall;
    std::vector<std::int64_t> all_cpu;
    for (std::int32_t game = 0; game < games; ++game) {
        std::vector<std::int64_t> wall;
        std::vector<std::int64_t> cpu;
        // Room is reserved up front because cpu.push_back runs inside the wall-clock interval. A
        // reallocation there would be counted in that decision's wall time.
        wall.reserve(static_cast<std::size_t>(frames) + 1);
        cpu.reserve(static_cast<std::size_t>(frames) + 1);
        arcade::match_game_options options;
        options.report = false;
        // The wall interval encloses the processor-time interval: wall starts first and ends last.
        // So each wall sample includes the processor-time reading's own cost and the cpu
        // push_back.
        options.decision = [&](quorvane::frame_pipeline& pipeline, std::int32_t& score,
                               std::uint8_t& command) {
            const std::int64_t wall_start = wall_ns();
            const std::int64_t cpu_start = thread_cpu_ns();
            pipeline.decide(0, score, command);
            cpu.push_back(thread_cpu_ns() - cpu_start);
            wall.push_back(wall_ns() - wall_start);
        };
        // Games take consecutive seeds, so --seed 1 --games 2 plays seeds 1 and 2. Games are
        // numbered from 1.
        const auto game_seed = seed + static_cast<std::uint32_t>(game);
        const auto result = arcade::play_match_game(game + 1, game_seed, frames, nullptr, options);
        const nlohmann::json game_wall = quantiles(wall);
        const nlohmann::json game_cpu = quantiles(cpu);
        // Nanoseconds become milliseconds by dividing by the double 1e6, so 1'500'000 ns prints as
        // 1.5 ms.
        std::cout << "game " << game + 1 << " seed " << game_seed << ": score "
                  << result.summary.score << ", " << wall.size() << " decisions, wall median "
                  << game_wall["median_ns"].get<std::int64_t>() / 1e6 << " ms, 99th percentile "
                  << game_wall["percentile_99_ns"].get<std::int64_t>() / 1e6 << " ms, worst "
                  << game_wall["worst_ns"].get<std::int64_t>() / 1e6 << " ms; processor time 99th percentile "
                  << game_cpu["percentile_99_ns"].get<std::int64_t>() / 1e6 << " ms" << std::endl;
        // The first push_back turns the null "games" member into an array.
        document["games"].push_back({{"seed", game_seed},
                                     {"score", result.summary.score},
                                     {"wall", game_wall},
                                     {"cpu", game_cpu}});
        // The totals are quantiles of all games' samples pooled together, not averages of each
        // game's quantiles.
        all_wall.insert(all_wall.end(), wall.begin(), wall.end());
        all_cpu.insert(all_cpu.end(), cpu.begin(), cpu.end());
    }
    document["total"] = {{"wall", quantiles(all_wall)}, {"cpu", quantiles(all_cpu)}};
    const nlohmann::json& total = document["total"]["wall"];
    std::cout << "total: wall median " << total["median_ns"].get<std::int64_t>() / 1e6
              << " ms, 99th percentile " << total["percentile_99_ns"].get<std::int64_t>() / 1e6
              << " ms; processor time 99th percentile "
              << document["total"]["cpu"]["percentile_99_ns"].get<std::int64_t>() / 1e6 << " ms"
              << std::endl;
    if (!json.empty()) {
        // The file is truncated, so an earlier run's JSON is replaced. dump(1) indents by one
        // space per level.
        std::ofstream file(json, std::ios::binary | std::ios::trunc);
        file << document.dump(1) << '\n';
        // This one check after writing catches both a file that could not be opened and a write
        // that failed. The console summary has already been printed either way.
        if (!file) {
            std::cerr << "decision-times: cannot write " << json << "\n";
            return 1;
        }
    }
    return 0;
}
