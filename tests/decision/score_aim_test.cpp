// The planner's own choice of what to shoot: the shot that lands first, the one after which the
// next lands soonest, and the turn toward it while every slot is in flight.

#include <algorithm>
#include <array>
#include <utility>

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

// Plays `state` under the aim of every frame (looking past the first shot or not) for `frames`
// frames; the frame each rock slot is first hit in, from 0, the frame the first aim acts in, and
// -1 for a slot not hit.
std::array<std::int32_t, rock_slots> play_aims(game_state state, std::int32_t frames, bool look_ahead = false) {
    std::array<std::int32_t, rock_slots> hit{};
    hit.fill(-1);
    for (std::int32_t frame = 0; frame < frames; ++frame) {
        const score_aim aim = aim_for_score(state, 0, false, 0, look_ahead);
        step_frame(state, aim.command);
        for (std::size_t s = 0; s < state.rocks.size(); ++s) {
            if (hit[s] < 0 && state.rocks[s].life != 0 && state.rocks[s].life != rock_alive) hit[s] = frame;
        }
    }
    return hit;
}

// The frame of the first hit of all and its slot.
std::pair<std::int32_t, std::int32_t> first_of(const std::array<std::int32_t, rock_slots>& hit) {
    std::pair<std::int32_t, std::int32_t> first{-1, -1};
    for (std::size_t s = 0; s < hit.size(); ++s) {
        if (hit[s] >= 0 && (first.first < 0 || hit[s] < first.first)) first = {hit[s], static_cast<std::int32_t>(s)};
    }
    return first;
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

game_state far_ahead_and_near(std::uint8_t near_direction, std::int32_t near_distance = 600,
                              std::int32_t far_distance = 2200) {
    game_state state = ship_state(ship_at.x, ship_at.y, 0);
    state.rocks[0] = live_rock(ship_at.x + far_distance, ship_at.y, 0, 0, 2);
    const point near = ahead_of(ship_at, near_direction, near_distance);
    state.rocks[1] = live_rock(near.x, near.y, 0, 0, 0);
    return state;
}

TEST_P(ScoreAimTwoTargets, TakesTheShotThatLandsFirst) {
    const two_targets_case& c = GetParam();
    const game_state state = far_ahead_and_near(c.near_direction);
    const score_aim aim = aim_for_score(state, 0, false, 0, false);
    EXPECT_EQ(aim.target, c.expected_target);
    EXPECT_EQ(aim.command, c.expected_command);
    // The game run under the aim of each frame hits that rock first, when it said it would.
    const auto hit = first_of(play_aims(state, 80));
    EXPECT_EQ(hit.second, c.expected_target);
    EXPECT_EQ(hit.first, aim.lands);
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

// The near rock, an eighth of a turn to the left, lands first, but after it the far one is an
// eighth of a turn back. Looking past the first shot, the ship fires at the far one at once and
// turns to the near one while that shot flies: both are hit sooner.
TEST(ScoreAim, LooksPastTheShotThatLandsFirstToTheNext) {
    const game_state state = far_ahead_and_near(44, 1000, 2400);
    EXPECT_EQ(aim_for_score(state, 0, false, 0, false).target, 1);
    const score_aim aim = aim_for_score(state, 0, false);
    EXPECT_EQ(aim.target, 0);
    EXPECT_EQ(aim.command, key_fire);

    const auto first_only = play_aims(state, 100, false);
    const auto looking_ahead = play_aims(state, 100, true);
    ASSERT_GE(first_only[0], 0);
    ASSERT_GE(first_only[1], 0);
    ASSERT_GE(looking_ahead[1], 0);
    EXPECT_EQ(looking_ahead[0], aim.lands) << "the far rock is hit when the aim said";
    EXPECT_LT(std::max(looking_ahead[0], looking_ahead[1]), std::max(first_only[0], first_only[1]));
}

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
    EXPECT_EQ(play_aims(state, 80)[0], aim.lands);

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
