// One decision on a busy frame: a full wave of eleven large rocks, the intruder with two of
// its shots in flight, the ship's own shots and a target. The budget is one frame period,
// 16.7 ms. Each decision is also timed alone by the thread's own processor time: "p50_ms",
// "p99_ms" and "worst_ms" are the median, the 99th percentile and the slowest of them. On a
// shared machine the slowest can still hold time the thread lost to others.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "arcade/server/quantiles.hpp"
#include "decision/decision_fixtures.hpp"
#include "decision/decide.hpp"
#include "decision/planner/planner.hpp"
#include "game/simulation.hpp"
#include "model/key_command.hpp"

namespace {

std::int64_t thread_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

using quorvane::testing::advance_busy_world;
using quorvane::testing::decision_setup;
using quorvane::testing::fill_busy_world;

// Plays the busy world forward so that the context holds a target and the model holds
// the ship's own shots, as in a game under way.
void warm_up(decision_setup& setup, std::int32_t& frame) {
    for (; frame < 20; ++frame) {
        advance_busy_world(setup, frame);
        std::int32_t score = 0;
        std::uint8_t command = 0;
        quorvane::decide(setup.context, 0, score, command);
        setup.world.snapshot.key_history[static_cast<std::uint8_t>(frame + 2)] = command;
    }
}

// The median, 99th percentile and slowest of `times` (ns) as the benchmark's counters in ms,
// ranked as the match runner's report ranks them; false when there are none.
bool put_times(benchmark::State& state, std::vector<std::int64_t>& times) {
    if (times.empty()) return false;
    const auto ms = [](std::int64_t ns) { return static_cast<double>(ns) / 1e6; };
    state.counters["worst_ms"] = ms(*std::max_element(times.begin(), times.end()));
    state.counters["p50_ms"] = ms(arcade::median_of(times));
    state.counters["p99_ms"] = ms(arcade::percentile_99_of(times));
    return true;
}

template <typename BeforeEach>
void run_decisions(benchmark::State& state, BeforeEach before_each) {
    decision_setup setup;
    fill_busy_world(setup);
    std::int32_t frame = 0;
    warm_up(setup, frame);
    std::vector<std::int64_t> times;
    times.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        advance_busy_world(setup, frame);
        before_each(setup.context);
        std::int32_t score = 0;
        std::uint8_t command = 0;
        const std::int64_t start = thread_cpu_ns();
        quorvane::decide(setup.context, 0, score, command);
        times.push_back(thread_cpu_ns() - start);
        benchmark::DoNotOptimize(command);
        setup.world.snapshot.key_history[static_cast<std::uint8_t>(frame + 2)] = command;
        ++frame;
    }
    put_times(state, times);
}

void decide_busy_frame(benchmark::State& state) {
    run_decisions(state, [](quorvane::decision_context&) {});
}
BENCHMARK(decide_busy_frame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The costliest path: the target is a slot that can never be hit, so the steering tries all
// 86 turned headings and fails, and the aim search then tries all 86 again.
void decide_unreachable_target(benchmark::State& state) {
    run_decisions(state, [](quorvane::decision_context& context) {
        context.has_target = 1;
        context.target = 26;
        context.target_urgency = 0;
        context.target_score = 0;
    });
}
BENCHMARK(decide_unreachable_target)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

namespace {

// The second thread's planner on the same busy frame, as the player runs it: the first thread's
// decision repeated, the first thread's way of aiming on the game (here the world model's,
// standing in for the extended model's) and the planner's own choice of what to shoot. With
// `incoming`, every decision also has a large rock 900 fine units to the ship's left coming at
// it: the planner's escape search on top. Its budget is the same frame.
void run_planner(benchmark::State& state, bool incoming) {
    decision_setup setup;
    fill_busy_world(setup);
    auto planner = std::make_unique<quorvane::planner_state>();
    planner->escape_frames = quorvane::default_escape_frames;
    std::int32_t frame = 0;
    std::vector<std::int64_t> times;
    times.reserve(static_cast<std::size_t>(state.max_iterations));
    std::int64_t proposals = 0;
    quorvane::game_state extended{};
    for (auto _ : state) {
        advance_busy_world(setup, frame);
        if (incoming) setup.put_rock(20, quorvane::testing::live_rock(4096 - 900, 3072, 24, 0, 2));
        quorvane::sync_from_world(setup.world, extended);
        std::int32_t score = 0;
        std::uint8_t command = 0;
        const std::int64_t start = thread_cpu_ns();
        quorvane::planner_decide(*planner, setup.world, &extended, nullptr, score, command);
        times.push_back(thread_cpu_ns() - start);
        benchmark::DoNotOptimize(command);
        proposals += score > 1;
        setup.world.snapshot.key_history[static_cast<std::uint8_t>(frame + 2)] = command;
        ++frame;
    }
    if (!put_times(state, times)) return;
    state.counters["proposals"] = static_cast<double>(proposals) / static_cast<double>(times.size());
}

void planner_busy_frame(benchmark::State& state) { run_planner(state, false); }
BENCHMARK(planner_busy_frame)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void planner_escape_search(benchmark::State& state) { run_planner(state, true); }
BENCHMARK(planner_escape_search)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
