#include "decision/planner/planner.hpp"

#include <algorithm>
#include <cstdlib>

#include "decision/simulation.hpp"
#include "model/geometry.hpp"
#include "model/key_command.hpp"
#include "model/sent_commands.hpp"

namespace quorvane {

namespace {

// Hit radii, in half fine units as the hit octagons count them (Part of the geometry the game
// model shares with the world model: 42 small, 72 medium, 132 large rock, 72 a large intruder).
// The ship's own radius is taken wider than its outline, and each reach gets a margin for the
// model's own error in the ship's position.
constexpr std::int32_t ship_radius = 56;
constexpr std::int32_t reach_margin = 12;
constexpr std::int32_t intruder_radius = 72;
// Room beyond this counts the same: far enough.
constexpr std::int32_t enough_room = 300;
// Thrust lengths tried after each turn.
constexpr std::array<std::int32_t, 4> thrust_lengths{6, 12, 24, 40};
constexpr std::int32_t most_turn_frames = 42;  // 126 heading units, just under half a turn
// The search's fixed budget: octagon tests per decision. A full search of the family against a
// busy field needs about a tenth of it.
constexpr std::int64_t test_budget = 400000;
constexpr std::int32_t planner_score = 2;  // above the first thread's 1

std::int32_t rock_radius_of(std::uint8_t size_class) {
    switch (size_class) {
        case 1: return 72;
        case 2: return 132;
        default: return 42;
    }
}

// How far `at` lies outside the octagon of `reach` around `centre`, in half fine units;
// 0 or less is inside. Differences are taken on the torus.
std::int32_t room_between(point centre, std::int32_t reach, point at) {
    const std::int32_t a = half_distance(wrap_dx(centre.x, at.x));
    const std::int32_t b = half_distance(wrap_dy(centre.y, at.y));
    return std::max({a - reach, b - reach, a + b - (reach + (reach >> 1)) + 1});
}

// The things that can hit the ship in a state, each with its reach; returns how many.
std::size_t obstacles_of(const game_state& state, planner_record::obstacle* out) {
    std::size_t count = 0;
    for (const rock_slot& rock : state.rocks) {
        if (rock.life != rock_alive) continue;
        out[count++] = {rock.x, rock.y, rock_radius_of(rock.size_class) + ship_radius + reach_margin};
    }
    for (const shot_slot& shot : state.shots) {
        if (shot.life == 0) continue;
        out[count++] = {shot.x, shot.y, ship_radius + reach_margin};
    }
    if (state.intruder_visible != 0) {
        out[count++] = {state.intruder_x, state.intruder_y, intruder_radius + ship_radius + reach_margin};
    }
    return count;
}

// The least room of the ship at `at` among `count` obstacles.
std::int32_t least_room(const planner_record::obstacle* obstacles, std::size_t count, point at) {
    std::int32_t least = enough_room;
    for (std::size_t i = 0; i < count; ++i) {
        least = std::min(least, room_between({obstacles[i].x, obstacles[i].y}, obstacles[i].reach, at));
    }
    return least;
}

game_state predicted_from(const game_state& observed, const frame_snapshot& sent) {
    game_state predicted = observed;
    std::array<std::uint8_t, 256> pending{};
    const std::int32_t count = pending_commands(sent, pending);
    for (std::int32_t k = 0; k < count; ++k) step_frame(predicted, pending[static_cast<std::size_t>(k)]);
    return predicted;
}

// Longer life first, then more room, then less thrust; a plan being followed wins ties.
std::int64_t rank_of(const plan_outcome& outcome, const escape_plan& plan, bool followed) {
    return std::int64_t{outcome.hit_frame} * 10000 + std::min(outcome.least_room, enough_room) * 8 -
           plan.thrust_frames + (followed ? 4 : 0);
}

}  // namespace

std::uint8_t escape_plan::command_at(std::int32_t frame) const {
    if (frame < turn_frames) return turn;
    if (frame < turn_frames + thrust_frames) return key_thrust;
    return 0;
}

escape_plan escape_plan::next() const {
    escape_plan moved = *this;
    if (moved.turn_frames > 0) {
        --moved.turn_frames;
    } else if (moved.thrust_frames > 0) {
        --moved.thrust_frames;
    }
    if (moved.turn_frames == 0) moved.turn = 0;
    return moved;
}

void run_world(planner_record& record, const game_state& predicted) {
    game_state world = predicted;
    record.world_run_count[0] = 0;
    for (std::int32_t frame = 1; frame <= planner_horizon; ++frame) {
        step_frame(world, 0);
        auto& obstacles = record.world_run[static_cast<std::size_t>(frame)];
        record.world_run_count[static_cast<std::size_t>(frame)] =
            static_cast<std::uint8_t>(obstacles_of(world, obstacles.data()));
    }
}

plan_outcome try_plan(const planner_record& record, const game_state& predicted,
                      const escape_plan& plan) {
    ship_motion ship = ship_of(predicted);
    std::uint8_t phase = predicted.frame_phase;
    plan_outcome outcome{planner_horizon + 1, enough_room};
    for (std::int32_t frame = 1; frame <= planner_horizon; ++frame) {
        phase = static_cast<std::uint8_t>(phase + 1);
        control_ship(ship, phase, plan.command_at(frame - 1));
        move_ship(ship);
        const auto index = static_cast<std::size_t>(frame);
        const std::int32_t room =
            least_room(record.world_run[index].data(), record.world_run_count[index], ship.position);
        outcome.least_room = std::min(outcome.least_room, room);
        if (room <= 0) {
            outcome.hit_frame = frame;
            return outcome;
        }
    }
    return outcome;
}

std::int32_t first_hit_under(const game_state& predicted, std::uint8_t first) {
    game_state state = predicted;
    std::array<planner_record::obstacle, planner_record::obstacles_per_frame> obstacles{};
    for (std::int32_t frame = 1; frame <= planner_horizon; ++frame) {
        step_frame(state, frame == 1 ? first : std::uint8_t{0});
        if (state.ship_present == 0) return planner_horizon + 1;
        const std::size_t count = obstacles_of(state, obstacles.data());
        if (least_room(obstacles.data(), count, {state.ship_x, state.ship_y}) <= 0) return frame;
    }
    return planner_horizon + 1;
}

planner_choice choose_plan(planner_record& record, const game_state& observed,
                           const frame_snapshot& sent, std::uint8_t baseline) {
    const game_state predicted = predicted_from(observed, sent);
    if (predicted.ship_present == 0) {
        record.following = 0;
        return {};
    }
    // Hyperspace leaves the ship to the server's own choice of where it comes back: any plan
    // that lives is better.
    const std::int32_t baseline_hit = (baseline & key_escape) != 0 ? 0 : first_hit_under(predicted, baseline);
    const bool act = baseline_hit <= intervene_frames || (record.following != 0 && baseline_hit <= planner_horizon);
    if (!act) {
        record.following = 0;
        return {};
    }

    run_world(record, predicted);
    escape_plan best{};
    plan_outcome best_outcome = try_plan(record, predicted, best);
    std::int64_t best_rank = rank_of(best_outcome, best, false);
    std::int64_t tests_left = test_budget;
    const std::int64_t tests_per_try = [&] {
        std::int64_t sum = 0;
        for (std::uint8_t count : record.world_run_count) sum += count;
        return std::max<std::int64_t>(sum, 1);
    }();
    const auto offer = [&](const escape_plan& plan, bool followed) {
        if (tests_left < tests_per_try) return;
        tests_left -= tests_per_try;
        const plan_outcome outcome = try_plan(record, predicted, plan);
        const std::int64_t rank = rank_of(outcome, plan, followed);
        if (rank > best_rank) {
            best = plan;
            best_outcome = outcome;
            best_rank = rank;
        }
    };
    if (record.following != 0) offer(record.plan.next(), true);
    for (std::int32_t turn_frames = 0; turn_frames <= most_turn_frames; ++turn_frames) {
        for (const std::uint8_t turn : {key_left, key_right}) {
            if (turn_frames == 0 && turn == key_right) continue;  // no turn: the same plan
            for (const std::int32_t thrust : thrust_lengths) {
                offer({turn_frames == 0 ? std::uint8_t{0} : turn, turn_frames, thrust}, false);
            }
        }
    }

    if (best_outcome.hit_frame <= baseline_hit) {
        record.following = 0;
        // Nothing lives longer; where the ship is about to be hit, hyperspace is the one way out.
        if (baseline_hit <= 2 && (baseline & key_escape) == 0) {
            ++record.proposals;
            return {planner_score, key_escape};
        }
        return {};
    }
    record.plan = best;
    record.following = 1;
    ++record.proposals;
    return {planner_score, best.command_at(0)};
}

void planner_decide(planner_record& record, const world_model& world, std::int32_t& score,
                    std::uint8_t& command) {
    // The first thread's own decision on the same world model: its command, and its record
    // brought up to date (the observed game, the random lock).
    record.replica_world = world;
    std::int32_t replica_score = 0;
    std::uint8_t baseline = 0;
    decide(record.replica, 0, replica_score, baseline);
    if (world.frame == nullptr) {
        score = 0;
        command = 0;
        return;
    }
    const planner_choice choice = choose_plan(record, record.replica.observed, world.snapshot, baseline);
    score = choice.score;
    command = choice.command;
}

}  // namespace quorvane
