// The planner's own choice of what to shoot: the shot that lands first, and the turn toward it
// while every slot is in flight.

#include <gtest/gtest.h>

#include "decision/decide.hpp"
#include "decision/planner/score_aim.hpp"
#include "decision_fixtures.hpp"
#include "game/simulation.hpp"
#include "model/key_command.hpp"

namespace quorvane {
namespace {

using testing::ahead_of;
using testing::live_rock;
using testing::ship_state;

constexpr point ship_at{4096, 3072};

// Plays `state` under the aim of every frame until a rock is hit; the frame of the hit (from 0,
// the frame the first aim acts in) and the slot, or -1s after `frames` frames.
struct first_hit {
    std::int32_t frame = -1;
    std::int32_t slot = -1;
};
first_hit play_aims(game_state state, std::int32_t frames) {
    for (std::int32_t frame = 0; frame < frames; ++frame) {
        const score_aim aim = aim_for_score(state, 0, false);
        step_frame(state, aim.command);
        for (std::size_t s = 0; s < state.rocks.size(); ++s) {
            if (state.rocks[s].life != 0 && state.rocks[s].life != rock_alive) return {frame, static_cast<std::int32_t>(s)};
        }
    }
    return {};
}

// A large rock far ahead, and a small one near the ship off to its left: the near one lands
// first only where the turn to it is short.
struct two_targets_case {
    const char* name;
    std::uint8_t near_direction;  // heading units from the ship's own heading 0
    std::int32_t expected_target;
    std::uint8_t expected_command;
};

void PrintTo(const two_targets_case& c, std::ostream* out) { *out << c.name; }

class ScoreAimTwoTargets : public ::testing::TestWithParam<two_targets_case> {};

TEST_P(ScoreAimTwoTargets, TakesTheShotThatLandsFirst) {
    const two_targets_case& c = GetParam();
    game_state state = ship_state(ship_at.x, ship_at.y, 0);
    state.rocks[0] = live_rock(ship_at.x + 2200, ship_at.y, 0, 0, 2);
    const point near = ahead_of(ship_at, c.near_direction, 600);
    state.rocks[1] = live_rock(near.x, near.y, 0, 0, 0);

    const score_aim aim = aim_for_score(state, 0, false);
    EXPECT_EQ(aim.target, c.expected_target);
    EXPECT_EQ(aim.command, c.expected_command);
    // The game run under the aim of each frame hits that rock first, when it said it would.
    const first_hit hit = play_aims(state, 80);
    EXPECT_EQ(hit.slot, c.expected_target);
    EXPECT_EQ(hit.frame, aim.lands);
}

INSTANTIATE_TEST_SUITE_P(
    FarAheadNearToTheLeft, ScoreAimTwoTargets,
    ::testing::Values(
        // A quarter turn: about 21 frames of turning and 8 of flight, before the 33 frames of
        // flight to the far rock. The first thread's aim, which counts a turn twice, would fire
        // at the far one.
        two_targets_case{"QuarterTurnAway", 64, 1, key_left},
        // Two fifths of a turn: the near rock lands later than the far one.
        two_targets_case{"FurtherRoundLandsLater", 100, 0, key_fire}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScoreAim, TurnsWhileEverySlotIsInFlightTowardTheTargetOfTheFirstFreeSlot) {
    game_state state = ship_state(ship_at.x, ship_at.y, 0);
    // The ship's four shots fly on, far from anything, and the first of them ends in 30 frames.
    for (std::int32_t k = 0; k < own_shot_slots; ++k) {
        shot_slot& shot = state.shots[static_cast<std::size_t>(own_shot_first + k)];
        shot.x = 300 + 200 * k;
        shot.y = 300;
        shot.life = k == 0 ? 30 : 70;
    }
    state.shots_in_flight = own_shot_slots;
    // A rock a quarter turn to the left, standing still: about 21 frames of turning.
    const point rock = ahead_of(ship_at, 64, 900);
    state.rocks[0] = live_rock(rock.x, rock.y, 0, 0, 1);

    const score_aim aim = aim_for_score(state, 0, false);
    EXPECT_EQ(aim.command, key_left) << "the ship turns before a slot is free";
    EXPECT_GE(aim.fire_frame, 29);
    EXPECT_LE(aim.fire_frame, 31);
    const first_hit hit = play_aims(state, 80);
    EXPECT_EQ(hit.slot, 0);
    EXPECT_EQ(hit.frame, aim.lands);

    // Nothing to hit from any heading: no shot, and no turn.
    game_state empty = ship_state(ship_at.x, ship_at.y, 0);
    const score_aim none = aim_for_score(empty, 0, false);
    EXPECT_EQ(none.fire_frame, -1);
    EXPECT_EQ(none.command, 0);
}

TEST(ScoreAim, WaitsOutTheFirstFramesOfAWaveAndPassesOverTargetsItIsToldTo) {
    game_state state = ship_state(ship_at.x, ship_at.y, 0);
    state.rocks[0] = live_rock(ship_at.x + 900, ship_at.y, 0, 0, 1);
    EXPECT_EQ(aim_for_score(state, 0, false).command, key_fire);
    const score_aim later = aim_for_score(state, 5, false);
    EXPECT_EQ(later.command, 0);
    EXPECT_EQ(later.fire_frame, 5);
    EXPECT_EQ(later.target, 0);
    EXPECT_EQ(aim_for_score(state, 0, false, 1u << 0).fire_frame, -1);
    // The fire key held in the frame before: the shot leaves a frame later.
    state.fire_held = 1;
    EXPECT_EQ(aim_for_score(state, 0, false).fire_frame, 1);
}

}  // namespace
}  // namespace quorvane
