// The second player thread's planner: its plans, when it acts, and what its escapes achieve.

#include <gtest/gtest.h>

#include "decision/planner/planner.hpp"
#include "decision/simulation.hpp"
#include "decision_fixtures.hpp"
#include "model/key_command.hpp"

namespace quorvane {
namespace {

using testing::live_rock;
using testing::ship_state;

// Nothing sent that the observed frame does not show yet.
frame_snapshot nothing_pending() {
    frame_snapshot sent;
    sent.ping_echo = 5;
    sent.next_ping = 5;
    return sent;
}

TEST(EscapePlan, TurnsThenThrustsThenCoastsAndMovesOnFrameByFrame) {
    const escape_plan plan{key_left, 2, 3};
    const std::uint8_t expected[] = {key_left, key_left, key_thrust, key_thrust, key_thrust, 0, 0};
    for (std::int32_t frame = 0; frame < 7; ++frame) EXPECT_EQ(plan.command_at(frame), expected[frame]) << frame;
    // One frame on, the plan gives the commands that follow.
    escape_plan moved = plan;
    for (std::int32_t step = 1; step < 7; ++step) {
        moved = moved.next();
        for (std::int32_t frame = 0; frame + step < 7; ++frame)
            EXPECT_EQ(moved.command_at(frame), expected[frame + step]) << step << " " << frame;
    }
    EXPECT_EQ(moved, escape_plan{});
}

TEST(Planner, StaysOutOfTheWayWhileNothingWillHitTheShip) {
    planner_record record;
    game_state state = ship_state(4096, 3072, 0);
    state.rocks[0] = live_rock(1000, 1000, 6, 0, 2);  // far off, passing by
    const planner_choice choice = choose_plan(record, state, nothing_pending(), key_left);
    EXPECT_EQ(choice.score, 0);
    EXPECT_EQ(record.following, 0);
}

// A rock coming straight at a resting ship, and the planner in charge of the ship frame by
// frame as the second thread would be: it outbids the first thread and the ship lives.
struct incoming_case {
    const char* name;
    rock_slot rock;
    std::uint8_t heading;
};

class PlannerEscape : public ::testing::TestWithParam<incoming_case> {};

TEST_P(PlannerEscape, TheShipThatWouldBeHitLivesThroughTheHorizon) {
    const incoming_case& c = GetParam();
    game_state state = ship_state(4096, 3072, c.heading);
    state.rocks[0] = c.rock;
    ASSERT_LE(first_hit_under(state, 0), intervene_frames) << "the case must threaten the ship";

    planner_record record;
    std::int32_t proposals = 0;
    for (std::int32_t frame = 0; frame < planner_horizon; ++frame) {
        const planner_choice choice = choose_plan(record, state, nothing_pending(), 0);
        std::uint8_t command = 0;
        if (choice.score > 1) {
            command = choice.command;
            ++proposals;
        }
        ASSERT_EQ(command & key_escape, 0) << "an escape on the ship's own power exists";
        step_frame(state, command);
        for (const rock_slot& rock : state.rocks) {
            if (rock.life != 100) continue;
            const point d = wrap_delta({rock.x, rock.y}, {state.ship_x, state.ship_y});
            // The game's own test: the rock's octagon widened by the ship's radius.
            ASSERT_FALSE(half_distance(d.x) <= 132 + 48 && half_distance(d.y) <= 132 + 48 &&
                         half_distance(d.x) + half_distance(d.y) < (180 + 90))
                << "hit in frame " << frame;
        }
    }
    EXPECT_GT(proposals, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Incoming, PlannerEscape,
    ::testing::Values(incoming_case{"FromTheLeft", live_rock(4096 - 1400, 3072, 24, 0, 2), 0},
                      incoming_case{"FromAbove", live_rock(4096, 3072 - 1200, 0, 20, 2), 64},
                      incoming_case{"Diagonal", live_rock(4096 + 1000, 3072 + 1000, -16, -16, 2), 200}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Planner, HyperspaceOnlyWhereNothingElseLives) {
    // A large rock a frame away from covering the ship: no turn or thrust gets it out in time.
    game_state state = ship_state(4096, 3072, 0);
    state.rocks[0] = live_rock(4096 - 420, 3072, 31, 0, 2);
    planner_record record;
    const planner_choice choice = choose_plan(record, state, nothing_pending(), 0);
    EXPECT_EQ(choice.score, 2);
    EXPECT_EQ(choice.command, key_escape);

    // The same rock further off: the ship can get away, and the planner does not leave.
    state.rocks[0] = live_rock(4096 - 1400, 3072, 24, 0, 2);
    planner_record other;
    const planner_choice escape = choose_plan(other, state, nothing_pending(), 0);
    EXPECT_EQ(escape.score, 2);
    EXPECT_EQ(escape.command & key_escape, 0);
}

TEST(Planner, ABaselineOfHyperspaceIsOutbidWhenTheShipCanDodge) {
    // The first thread presses escape, yet the shot passes the ship's side if it moves away.
    game_state state = ship_state(4096, 3072, 64);
    state.shots[0].x = 4096 - 2000;
    state.shots[0].y = 3072 + 20;
    state.shots[0].vx = 40;
    state.shots[0].life = 60;
    planner_record record;
    const planner_choice choice = choose_plan(record, state, nothing_pending(), key_escape);
    EXPECT_EQ(choice.score, 2);
    EXPECT_EQ(choice.command & key_escape, 0);
}

}  // namespace
}  // namespace quorvane
