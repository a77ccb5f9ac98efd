// The second player thread's planner: its plans, when it acts, and what its escapes achieve.

#include <memory>

#include <gtest/gtest.h>

#include "decision/planner/planner.hpp"
#include "game/hit_tests.hpp"
#include "game/simulation.hpp"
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

// The world run keeps only the obstacles near the ship left alone, so every plan of the family
// must stay within plan_spread of it, whatever the ship's speed (up to the limit), heading and
// frame phase; and the spread must stay well short of the field for that to leave anything out.
TEST(Planner, EveryPlanStaysWithinTheSpreadOfTheShipLeftAlone) {
    const point velocities[] = {{0, 0}, {3000, -2000}, {16383, -16384}, {-9000, 12000}};
    const std::uint8_t headings[] = {0, 37, 64, 200};
    std::int32_t plans = 0;
    for (const point velocity : velocities) {
        for (const std::uint8_t heading : headings) {
            for (const std::uint8_t start_phase : {std::uint8_t{0}, std::uint8_t{1}}) {
                game_state state = ship_state(8000, 100, heading);
                state.ship_vx = velocity.x;
                state.ship_vy = velocity.y;
                state.frame_phase = start_phase;
                for (std::int32_t turn_frames = 0; turn_frames <= most_turn_steps; ++turn_frames) {
                    for (const std::uint8_t turn : {key_left, key_right}) {
                        for (const std::int32_t thrust : {0, 4, 8, 14, 22}) {
                            const escape_plan plan{turn_frames == 0 ? std::uint8_t{0} : turn, turn_frames, thrust};
                            ship_motion ship = ship_of(state);
                            ship_motion alone = ship_of(state);
                            std::uint8_t phase = state.frame_phase;
                            for (std::int32_t frame = 1; frame <= planner_horizon; ++frame) {
                                phase = static_cast<std::uint8_t>(phase + 1);
                                control_ship(ship, phase, plan.command_at(frame - 1));
                                move_ship(ship);
                                control_ship(alone, phase, 0);
                                move_ship(alone);
                                const point apart = wrap_delta(ship.position, alone.position);
                                ASSERT_LE(std::abs(apart.x), plan_spread(frame)) << plans << " frame " << frame;
                                ASSERT_LE(std::abs(apart.y), plan_spread(frame)) << plans << " frame " << frame;
                            }
                            ++plans;
                        }
                    }
                }
            }
        }
    }
    EXPECT_LT(plan_spread(planner_horizon), 3072 / 2);
}

TEST(Planner, StaysOutOfTheWayWhileNothingWillHitTheShip) {
    planner_state planner;
    planner.escape_frames = default_escape_frames;
    game_state state = ship_state(4096, 3072, 0);
    state.rocks[0] = live_rock(1000, 1000, 6, 0, 2);  // far off, passing by
    const planner_choice choice = choose_plan(planner, state, key_left);
    EXPECT_EQ(choice.score, 0);
    EXPECT_EQ(planner.following, 0);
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
    ASSERT_LE(first_hit_under(state, 0), default_escape_frames) << "the case must threaten the ship";

    planner_state planner;
    planner.escape_frames = default_escape_frames;
    std::int32_t proposals = 0;
    for (std::int32_t frame = 0; frame < planner_horizon; ++frame) {
        const planner_choice choice = choose_plan(planner, state, 0);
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
            const std::int32_t r = (rock.size_class == 2 ? 132 : rock.size_class == 1 ? 72 : 42) + 48;
            const std::int32_t a = half_distance(d.x);
            const std::int32_t b = half_distance(d.y);
            ASSERT_FALSE(a <= r && b <= r && a + b < r + (r >> 1)) << "hit in frame " << frame;
        }
    }
    EXPECT_GT(proposals, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Incoming, PlannerEscape,
    ::testing::Values(incoming_case{"FromTheLeft", live_rock(4096 - 700, 3072 + 150, 24, 0, 0), 0},
                      incoming_case{"FromAbove", live_rock(4096 + 200, 3072 - 700, 0, 20, 1), 64}),
    [](const auto& info) { return std::string(info.param.name); });

// At a long round trip the ship keeps further from the intruder: one crossing just clear of the
// ship's reach counts as a hit once its reach is widened by the room kept at such a lag.
TEST(Planner, KeepsMoreRoomFromTheIntruderWhereAsked) {
    game_state state = ship_state(4096, 3072, 0);
    state.intruder_visible = 1;
    state.intruder_size_class = 1;
    state.intruder_x = 4096 - 800;
    state.intruder_y = 3072 + 350;
    state.intruder_dx = 16;
    state.intruder_dy = 0;
    EXPECT_GT(first_hit_under(state, 0), planner_horizon) << "passes by";
    const std::int32_t hit = first_hit_under(state, 0, planner_horizon, intruder_lag_room);
    EXPECT_LE(hit, planner_horizon) << "passes within the wider room";
    EXPECT_GE(hit, 10) << "not before it comes near";
}

TEST(Planner, HyperspaceOnlyWhereNothingElseLives) {
    // A large rock a frame away from covering the ship: no turn or thrust gets it out in time.
    game_state state = ship_state(4096, 3072, 0);
    state.rocks[0] = live_rock(4096 - 420, 3072, 31, 0, 2);
    planner_state planner;
    planner.escape_frames = default_escape_frames;
    // Only a ship seen for a while, not one just back or only dead-reckoned.
    planner.ship_seen_count = 9;
    const planner_choice choice = choose_plan(planner, state, 0);
    EXPECT_EQ(choice.score, 2);
    EXPECT_EQ(choice.command, key_escape);

    // A small rock a little off the ship's line: the ship can get away, and the planner does not
    // leave.
    state.rocks[0] = live_rock(4096 - 700, 3072 + 150, 24, 0, 0);
    planner_state other;
    other.escape_frames = default_escape_frames;
    other.ship_seen_count = 9;
    const planner_choice escape = choose_plan(other, state, 0);
    EXPECT_EQ(escape.score, 2);
    EXPECT_EQ(escape.command & key_escape, 0);

    // With escapes left off, the planner leaves the ship to the first thread.
    planner_state off;
    off.escape_frames = 0;
    EXPECT_EQ(choose_plan(off, state, 0).score, 0);
}

// A small rock closing on a resting ship, on a path whose latches come a frame late now and then.
// The escape the planner finds for the command lag's timing (a long turn, then a short thrust)
// is hit where the server latches it a frame later; with that timing doubted too, the planner
// takes one that holds for both (a shorter turn, the thrust held longer).
TEST(Planner, UnderTwoLatchTimingsTakesAnEscapeThatHoldsForBoth) {
    game_state state = ship_state(4096, 3072, 0);
    state.rocks[0] = live_rock(4096 - 420, 3072 + 200, 16, 0, 0);
    game_state later = state;  // the command acts a frame later: the one before runs once more
    step_frame(later, 0);
    ASSERT_LE(first_hit_under(state, 0), default_escape_frames);

    planner_state plain;
    plain.escape_frames = default_escape_frames;
    ASSERT_EQ(choose_plan(plain, state, 0).score, 2);
    run_world(plain, state, 0);
    EXPECT_GT(try_plan(plain, state, plain.plan).hit_frame, planner_horizon);
    EXPECT_LE(try_plan(plain, later, plain.plan, 1).hit_frame, planner_horizon) << "the case must need the doubt";

    planner_state doubting;
    doubting.escape_frames = default_escape_frames;
    doubting.timings[0] = {later, 1};
    doubting.timing_count = 1;
    ASSERT_EQ(choose_plan(doubting, state, 0).score, 2);
    EXPECT_GT(try_plan(doubting, state, doubting.plan).hit_frame, planner_horizon);
    EXPECT_GT(try_plan(doubting, later, doubting.plan, 1).hit_frame, planner_horizon);
}

// The timings doubted are the command lag's neighbours that the latest frames showed, and only
// where the planner is asked to doubt them.
TEST(Planner, DoubtsTheLatchTimingsTheEchoesShowedLately) {
    world_model world;
    world.snapshot = nothing_pending();
    world.snapshot.command_lag = 3;
    const game_state observed = ship_state(4096, 3072, 0);
    planner_state planner;
    planner.latch_doubt = 1;
    take_timings(planner, world, observed);
    EXPECT_EQ(planner.timing_count, 0u);  // no lag seen

    world.lags.counts[3] = 30;
    world.lags.counts[4] = 2;
    take_timings(planner, world, observed);
    ASSERT_EQ(planner.timing_count, 1u);
    EXPECT_EQ(planner.timings[0].shift, 1);

    world.lags.counts[2] = 1;
    take_timings(planner, world, observed);
    ASSERT_EQ(planner.timing_count, 2u);
    EXPECT_EQ(planner.timings[0].shift, -1);
    EXPECT_EQ(planner.timings[1].shift, 1);

    planner.latch_doubt = 0;
    take_timings(planner, world, observed);
    EXPECT_EQ(planner.timing_count, 0u);
}

// Just back from hyperspace, the ship may be at rest or as fast as it went. At rest, a large
// rock covers it in the next frame whatever it does; moving, it is away before the rock comes.
// The planner takes the ship to be moving, as the extended model does, and doubts it: the ship
// leaves again. Without the doubt it stays, and on a game that does not know the ship's velocity
// (not the extended model's) a ship seen so briefly does not leave.
TEST(Planner, LeavesWhereAShipOfDoubtedVelocityWouldBeHitAnyWay) {
    game_state moving = ship_state(4096, 3072, 64);
    moving.ship_vx = 3000;
    moving.rocks[0] = live_rock(4096 - 406, 3072, 6, 0, 2);
    game_state at_rest = moving;
    at_rest.ship_vx = 0;
    ASSERT_EQ(first_hit_under(at_rest, 0), 1);
    ASSERT_GT(first_hit_under(moving, 0), planner_horizon);

    const auto choose = [&](bool doubted, bool on_extended) {
        planner_state planner;
        planner.escape_frames = default_escape_frames;
        planner.on_extended = on_extended ? 1 : 0;
        if (doubted) planner.doubted[planner.doubted_count++] = at_rest;
        return choose_plan(planner, moving, 0);
    };
    const planner_choice doubting = choose(true, true);
    EXPECT_EQ(doubting.score, 2);
    EXPECT_EQ(doubting.command, key_escape);
    EXPECT_EQ(choose(false, true).command & key_escape, 0);
    EXPECT_EQ(choose(true, false).command & key_escape, 0);
}

// The poses after a return: at first every way is doubted; once returns were seen to come back
// one way, the ship is of that way alone, and a pose of neither way (at rest on one axis only)
// is never planned on.
struct poses_case {
    const char* name;
    std::int32_t at_rest_seen;
    std::int32_t moving_seen;
    point taken_velocity;
    std::size_t doubted;
};

void PrintTo(const poses_case& c, std::ostream* out) { *out << c.name; }

class PlannerPoses : public ::testing::TestWithParam<poses_case> {};

TEST_P(PlannerPoses, KeepTheWaysTheReturnsCameBack) {
    const poses_case& c = GetParam();
    ship_poses poses;
    poses.after_return = 1;
    poses.poses[poses.count++] = {100, 200, 3000, -1500, 0, 1};  // as fast as it went
    poses.poses[poses.count++] = {100, 200, 3000, 0, 0, 0};      // neither way
    poses.poses[poses.count++] = {104, 200, 0, 0, 1, 0};         // at rest
    planner_state planner;
    planner.hyperspace.returns_at_rest = c.at_rest_seen;
    planner.hyperspace.returns_moving = c.moving_seen;
    game_state observed = ship_state(0, 0, 0);
    take_poses(planner, poses, observed);
    EXPECT_EQ((point{observed.ship_vx, observed.ship_vy}), c.taken_velocity);
    ASSERT_EQ(planner.doubted_count, c.doubted);
    if (c.doubted == 1) {
        EXPECT_EQ(planner.doubted[0].ship_vx, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ways, PlannerPoses,
    ::testing::Values(poses_case{"NoneSeen", 0, 0, {3000, -1500}, 1}, poses_case{"AtRestSeen", 2, 0, {0, 0}, 0},
                      poses_case{"MovingSeen", 0, 3, {3000, -1500}, 0}, poses_case{"BothSeen", 1, 1, {3000, -1500}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A return counts for its way once the extended model is left with poses of that way alone.
TEST(PlannerPoses, CountsAReturnOnceOneWayIsLeft) {
    planner_state planner;
    planner.hyperspace.return_unsettled = 1;
    ship_poses poses;
    poses.after_return = 1;
    poses.poses[poses.count++] = {100, 200, 3000, -1500, 0, 1};
    poses.poses[poses.count++] = {104, 200, 0, 0, 1, 0};
    game_state observed{};
    take_poses(planner, poses, observed);
    EXPECT_EQ(planner.hyperspace.returns_at_rest + planner.hyperspace.returns_moving, 0);
    poses.count = 1;
    poses.poses[0] = {104, 200, 0, 0, 1, 0};
    take_poses(planner, poses, observed);
    EXPECT_EQ(planner.hyperspace.returns_at_rest, 1);
    EXPECT_EQ(planner.hyperspace.returns_moving, 0);
    EXPECT_EQ(planner.hyperspace.return_unsettled, 0);
    take_poses(planner, poses, observed);  // counted once
    EXPECT_EQ(planner.hyperspace.returns_at_rest, 1);
}

// A server that has brought the ship back where it left: hyperspace out of a rock about to cover
// the ship is no way out where the rock still covers that place when the ship comes back.
struct return_case {
    const char* name;
    std::int32_t returns_in_place;
    std::int32_t returns_elsewhere;
    std::int32_t gone_frames;
    bool hyperspace;
};

void PrintTo(const return_case& c, std::ostream* out) { *out << c.name; }

class PlannerHyperspaceReturn : public ::testing::TestWithParam<return_case> {};

TEST_P(PlannerHyperspaceReturn, LeavesOnlyWhereTheReturnIsClear) {
    const return_case& c = GetParam();
    game_state state = ship_state(4096, 3072, 0);
    state.rocks[0] = live_rock(4096 - 420, 3072, 31, 0, 2);
    planner_state planner;
    planner.escape_frames = default_escape_frames;
    planner.ship_seen_count = 9;
    planner.hyperspace.returns_in_place = c.returns_in_place;
    planner.hyperspace.returns_elsewhere = c.returns_elsewhere;
    planner.hyperspace.last_gone_frames = c.gone_frames;
    const planner_choice choice = choose_plan(planner, state, 0);
    EXPECT_EQ(choice.score != 0 && (choice.command & key_escape) != 0, c.hyperspace);
}

INSTANTIATE_TEST_SUITE_P(
    Returns, PlannerHyperspaceReturn,
    ::testing::Values(return_case{"NoneSeenYet", 0, 0, 0, true},
                      return_case{"ElsewhereMostly", 1, 2, 3, true},
                      return_case{"InPlaceIntoTheRock", 2, 1, 3, false},
                      return_case{"InPlaceAfterTheRockPassed", 2, 0, 40, true}),
    [](const auto& info) { return std::string(info.param.name); });

// In hyperspace on a server that brings the ship back where it left: the command decided while
// the ship has been gone `gone` frames runs `lag` + 1 frames on; the one that runs in the first
// frame the ship can leave again is decided when the ship has been gone as long as last time,
// less the lag.
struct frames_to_return_case {
    const char* name;
    std::int32_t returns_in_place;
    std::int32_t returns_elsewhere;
    std::int32_t gone;
    std::uint8_t lag;
    std::int32_t expected;
};

void PrintTo(const frames_to_return_case& c, std::ostream* out) { *out << c.name; }

class PlannerFramesToReturn : public ::testing::TestWithParam<frames_to_return_case> {};

TEST_P(PlannerFramesToReturn, CountsFromTheCommandDecidedNow) {
    const frames_to_return_case& c = GetParam();
    planner_state::hyperspace_watch watch;
    watch.returns_in_place = c.returns_in_place;
    watch.returns_elsewhere = c.returns_elsewhere;
    watch.last_gone_frames = 20;
    watch.gone_frames = c.gone;
    EXPECT_EQ(frames_to_return(watch, c.lag), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Watch, PlannerFramesToReturn,
    ::testing::Values(frames_to_return_case{"JustGone", 2, 0, 1, 1, 18},
                      frames_to_return_case{"ThisCommandAtLagOne", 2, 0, 19, 1, 0},
                      frames_to_return_case{"ThisCommandAtLagFour", 2, 0, 16, 4, 0},
                      frames_to_return_case{"PastIt", 2, 0, 23, 4, -1},
                      frames_to_return_case{"NotGone", 2, 0, -1, 1, -1},
                      frames_to_return_case{"NoReturnSeenYet", 0, 0, 5, 1, -1},
                      frames_to_return_case{"ReturnsElsewhere", 1, 2, 5, 1, -1}),
    [](const auto& info) { return std::string(info.param.name); });

// The ship comes back where it left, in the frame the next command runs in: it leaves again
// where it would be hit in its first frames back, at rest or moving on as it left, unless the
// return after another stay would be hit at once as well.
struct leave_again_case {
    const char* name;
    rock_slot rock;
    point velocity;  // the ship's as it left, 1/256 fine unit per frame
    bool leaves;
};

void PrintTo(const leave_again_case& c, std::ostream* out) { *out << c.name; }

class PlannerLeavesAgain : public ::testing::TestWithParam<leave_again_case> {};

TEST_P(PlannerLeavesAgain, WhereTheReturnWouldBeHit) {
    const leave_again_case& c = GetParam();
    game_state state = ship_state(4096, 3072, 0);
    state.ship_present = 0;
    state.rocks[0] = c.rock;
    planner_state planner;
    planner.hyperspace.returns_in_place = 2;
    planner.hyperspace.last_gone_frames = 20;
    planner.hyperspace.gone_frames = 19;
    planner.hyperspace.left_at = {4096, 3072};
    planner.hyperspace.left_velocity = c.velocity;
    EXPECT_EQ(leaves_again(planner, state), c.leaves);
}

INSTANTIATE_TEST_SUITE_P(
    Returns, PlannerLeavesAgain,
    // A small rock and the ship touch within 220 fine units, as the planner counts them.
    ::testing::Values(leave_again_case{"NothingNear", live_rock(1000, 1000, 0, 0, 0), {0, 0}, false},
                      leave_again_case{"RockArrivingSoon", live_rock(4096 - 330, 3072, 31, 0, 0), {0, 0}, true},
                      leave_again_case{"RockArrivingLater", live_rock(4096 - 1600, 3072, 31, 0, 0), {0, 0}, false},
                      leave_again_case{"ShipMovingIntoARock", live_rock(4096 + 400, 3072, 0, 0, 0), {40 * 256, 0}, true},
                      leave_again_case{"ShipAtRestBesideTheRock", live_rock(4096 + 400, 3072, 0, 0, 0), {0, 0}, false},
                      leave_again_case{"RockCoveringEveryReturn", live_rock(4096, 3072, 0, 0, 0), {0, 0}, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Planner, FiresWhereTheFirstThreadDoesNotAndAShotWouldHit) {
    // A rock straight ahead and nothing threatening: the first thread only turns; the planner
    // adds the fire key to its command. Held fire in the frame before: no shot can leave.
    game_state state = ship_state(4096, 3072, 0);
    state.rocks[0] = live_rock(4096 + 900, 3072, 0, 6, 1);
    planner_state planner;
    planner.replica.frames_since_rise = 100;
    const planner_choice choice = choose_plan(planner, state, key_left);
    EXPECT_EQ(choice.score, 2);
    EXPECT_EQ(choice.command, key_left | key_fire);

    state.fire_held = 1;
    EXPECT_EQ(choose_plan(planner, state, key_left).score, 0);
    state.fire_held = 0;
    planner.replica.frames_since_rise = 3;  // a new wave's first frames
    EXPECT_EQ(choose_plan(planner, state, key_left).score, 0);
    planner.replica.frames_since_rise = 100;
    planner.holding_fire = 1;  // the last rock left alone near a wave's entry edge
    EXPECT_EQ(choose_plan(planner, state, key_left).score, 0);
}

TEST(Planner, UsesTheMeasuredShipVelocityWhereNoThrustWasSent) {
    planner_state planner;
    frame_snapshot sent = nothing_pending();
    // The ship moved 10 fine units a frame over the last nine frames; the model says at rest.
    for (std::int32_t k = 0; k < 9; ++k) planner.ship_seen[static_cast<std::size_t>(k)] = {1000 + 10 * k, 500};
    planner.ship_seen_count = 9;
    EXPECT_EQ(measured_ship_velocity(planner, sent, {0, 0}), (point{2560, 0}));
    // Close enough to the model's: the model's stands.
    EXPECT_EQ(measured_ship_velocity(planner, sent, {2400, 100}), (point{2400, 100}));
    // A thrust among the commands of those frames: the measure would lag; the model's stands.
    sent.key_history[static_cast<std::uint8_t>(sent.ping_echo - 3)] = key_thrust;
    EXPECT_EQ(measured_ship_velocity(planner, sent, {0, 0}), (point{0, 0}));
}

TEST(Planner, LeavesTheFirstThreadsHyperspaceAlone) {
    // The first thread escapes from a shot; the planner cannot trust a dodge of a shot whose
    // velocity may not be known yet, and proposes nothing.
    game_state state = ship_state(4096, 3072, 64);
    state.shots[0].x = 4096 - 2000;
    state.shots[0].y = 3072 + 20;
    state.shots[0].vx = 40;
    state.shots[0].life = 60;
    planner_state planner;
    planner.escape_frames = default_escape_frames;
    EXPECT_EQ(choose_plan(planner, state, key_escape).score, 0);
}

// The planner's own aim: the first thread's way of deciding on the game it is given, so a rock's
// velocity (known to the extended model, not yet to the world model) changes where it aims; the
// thrust stays the first thread's.
struct aim_case {
    const char* name;
    std::int32_t rock_vy;     // the medium rock ahead moves across the ship's line
    std::uint8_t first_turn;  // the turn of the first aimed command
};

void PrintTo(const aim_case& c, std::ostream* out) { *out << c.name; }

class PlannerAim : public ::testing::TestWithParam<aim_case> {};

TEST_P(PlannerAim, LeadsTheRockByItsVelocityAndHitsIt) {
    const aim_case& c = GetParam();
    game_state state = ship_state(4096, 3072, 0);
    state.rocks[0] = live_rock(4096 + 900, 3072, 0, c.rock_vy, 1);
    planner_state planner;
    // The wave is old: its rocks are counted and the first frames' hold on fire is over.
    planner.aimer.rock_weight = 3;
    planner.aimer.frames_since_rise = 100;

    // The first thread's way of deciding would thrust towards the rock; the thrust that goes
    // out is the one the first thread sends.
    const std::uint8_t first = aim_on(planner, state, state, 0);
    EXPECT_EQ(first & (key_left | key_right), c.first_turn);
    EXPECT_EQ(first & key_thrust, 0);

    std::int32_t frame = 0;
    for (; frame < 60 && state.rocks[0].life == rock_alive; ++frame) {
        const std::uint8_t command = aim_on(planner, state, state, key_thrust);
        ASSERT_NE(command & key_thrust, 0) << frame;
        step_frame(state, command);
    }
    EXPECT_LT(frame, 60) << "the rock is hit";
}

// A frame held back on the way arrives after a newer one: it shows nothing newer than what the
// planner decided on, and no frame passed since. The decision stands, and the plan being
// followed is not moved on by a frame.
TEST(Planner, DecidesAnOldFrameAsItDecidedTheNewestOne) {
    testing::decision_setup setup;
    testing::fill_busy_world(setup);
    setup.put_rock(20, testing::live_rock(4096 - 1400, 3072, 24, 0, 2));  // on its way to the ship
    auto planner = std::make_unique<planner_state>();
    auto old_frame = std::make_unique<world_model>();
    game_state extended_game{};
    std::int32_t checked = 0;
    for (std::int32_t frame = 0; frame < 60; ++frame) {
        testing::advance_busy_world(setup, frame);
        sync_from_world(setup.world, extended_game);
        std::int32_t score = 0;
        std::uint8_t command = 0;
        planner_decide(*planner, setup.world, &extended_game, nullptr, score, command);
        if (planner->following != 0) {
            const escape_plan plan = planner->plan;
            *old_frame = setup.world;
            old_frame->frames_advanced = -1;
            std::int32_t again_score = 0;
            std::uint8_t again = 0;
            planner_decide(*planner, *old_frame, &extended_game, nullptr, again_score, again);
            EXPECT_EQ(again_score, score) << frame;
            EXPECT_EQ(again, command) << frame;
            EXPECT_EQ(planner->plan, plan) << frame;
            EXPECT_EQ(planner->following, 1) << frame;
            ++checked;
        }
        setup.world.snapshot.key_history[static_cast<std::uint8_t>(frame + 2)] = command;
    }
    EXPECT_GT(checked, 0);  // the planner followed a plan
}

// The first thread's thrust goes out, unless the ship is already too fast to turn out of a
// rock's way and the thrust would not slow it.
TEST(PlannerAimThrust, DropsThrustThatWouldNotSlowAFastShip) {
    struct thrust_case {
        const char* name;
        std::int32_t vx, vy;  // 1/256 fine unit per frame; the ship heads along +x
        std::uint8_t thrust;  // what goes out of a first-thread command that thrusts
    };
    const thrust_case cases[] = {
        {"at rest", 0, 0, key_thrust},
        {"slow, ahead", 3000, 1000, key_thrust},
        {"fast, ahead", 3300, 1200, 0},
        {"fast, across and ahead", 500, 4000, 0},
        {"fast, backwards", -5000, 0, key_thrust},
        {"fast, straight across", 0, 5000, 0},
    };
    for (const thrust_case& c : cases) {
        game_state state = ship_state(4096, 3072, 0);
        state.ship_vx = c.vx;
        state.ship_vy = c.vy;
        planner_state planner;
        EXPECT_EQ(aim_on(planner, state, state, key_thrust) & key_thrust, c.thrust) << c.name;
        EXPECT_EQ(aim_on(planner, state, state, 0) & key_thrust, 0) << c.name;
    }
}

// Where the path is steady, the planner closes in on the rocks faster than the first thread
// would, and only where it is safe to: the rocks lie ahead, the ship is known, no intruder is out,
// and thrusting now, then coasting, meets nothing for a while.
TEST(PlannerAimThrust, ClosesInOnTheRocksWhereTheWayAheadIsClear) {
    struct closing_case {
        const char* name;
        std::int32_t vx;              // 1/256 fine unit per frame; the ship heads along +x
        rock_slot rock;               // the one rock on the field
        std::uint8_t steady = 1;      // the path latched every command at one short lag
        std::uint32_t seen = closing_seen_frames;
        std::uint8_t intruder = 0;
        bool closes = false;
    };
    const closing_case cases[] = {
        {"rocks ahead, off the ship's line", 2000, live_rock(6600, 5100, 0, 0, 2), 1, closing_seen_frames, 0, true},
        {"faster than the first thread closes in", 2400, live_rock(6600, 5100, 0, 0, 2), 1, closing_seen_frames, 0, true},
        {"rocks behind", 2000, live_rock(1600, 5100, 0, 0, 2)},
        {"a rock coming down the ship's line", 2000, live_rock(6600, 3072, -40, 0, 2)},
        {"as fast as its escapes are good for", 3500, live_rock(6600, 5100, 0, 0, 2)},
        {"a path that slips", 2000, live_rock(6600, 5100, 0, 0, 2), 0},
        {"a ship seen only lately", 2000, live_rock(6600, 5100, 0, 0, 2), 1, closing_seen_frames - 1},
        {"an intruder out", 2000, live_rock(6600, 5100, 0, 0, 2), 1, closing_seen_frames, 1},
    };
    for (const closing_case& c : cases) {
        game_state state = ship_state(4096, 3072, 0);
        state.ship_vx = c.vx;
        state.rocks[0] = c.rock;
        state.intruder_visible = c.intruder;
        state.intruder_x = 7000;
        state.intruder_y = 500;
        planner_state planner;
        planner.steady_path = c.steady;
        planner.ship_seen_count = c.seen;
        EXPECT_EQ(closes_in(planner, state, 0), c.closes) << c.name;
        // The first thread thrusts at none of these speeds; the planner's command does where it
        // closes in.
        EXPECT_EQ(aim_on(planner, state, state, 0) & key_thrust, c.closes ? key_thrust : 0) << c.name;
        planner.closing_in = 0;
        EXPECT_FALSE(closes_in(planner, state, 0)) << c.name;
    }
}

// Where no shot from any heading reaches a rock, the planner closes in faster than anywhere else,
// at a speed that falls with the distance to the nearest rock; where a shot lands, it shoots.
TEST(PlannerAimThrust, ClosesInFasterOnRocksOutOfReach) {
    struct far_case {
        const char* name;
        std::int32_t vy;        // 1/256 fine unit per frame; the ship heads along +x
        rock_slot rock;         // the one rock on the field
        std::uint8_t steady = 1;
        std::uint8_t thrust = 0;
    };
    const rock_slot far_ahead = live_rock(4096 + 4000, 3072 + 3000, 0, 0, 2);
    const far_case cases[] = {
        {"out of reach, faster than the rocks in reach allow", -4000, far_ahead, 1, key_thrust},
        {"out of reach, a path that slips", -4000, far_ahead, 0, 0},
        {"out of reach, as fast as ever", -6400, far_ahead, 1, 0},
        {"out of reach, behind", -4000, live_rock(4096 - 4000, 3072 + 3000, 0, 0, 2), 1, 0},
        {"in reach of a shot", -4000, live_rock(4096 + 2700, 3072 + 300, 0, 0, 2), 1, 0},
    };
    for (const far_case& c : cases) {
        game_state state = ship_state(4096, 3072, 0);
        state.ship_vy = c.vy;  // drifting away from the rocks' side
        state.rocks[0] = c.rock;
        planner_state planner;
        planner.steady_path = c.steady;
        planner.ship_seen_count = closing_seen_frames;
        EXPECT_FALSE(closes_in(planner, state, 0)) << c.name << ": faster than the rocks in reach allow";
        EXPECT_EQ(aim_for_score(planner, state, 0) & key_thrust, c.thrust) << c.name;
    }

    // The speed falls with the distance of the nearest rock, whichever way it lies.
    struct limit_case {
        point rock;
        std::int64_t speed;  // 1/256 fine unit per frame
    };
    const limit_case limits[] = {
        {{4096 + 900, 3072}, 0},
        {{4096, 3072 - 2000}, 2560},
        {{4096 - 3000, 3072 + 500}, 5120},
        {{4096 + 4000, 3072 + 3000}, -1},  // at the cap
    };
    for (const limit_case& l : limits) {
        game_state state = ship_state(4096, 3072, 0);
        state.rocks[0] = live_rock(l.rock.x, l.rock.y, 0, 0, 0);
        state.rocks[1] = live_rock(0, 3072, 0, 0, 0);  // as far off as a rock can be
        const std::int64_t expected = l.speed < 0 ? far_closing_speed2 : l.speed * l.speed;
        EXPECT_EQ(far_closing_speed2_below(state), expected) << l.rock.x << ", " << l.rock.y;
    }
    EXPECT_EQ(far_closing_speed2_below(ship_state(4096, 3072, 0)), 0) << "no rock";
}

// A path is steady where every frame lately latched at one lag of at most 50 ms each way; with a
// lag longer than 25 ms each way, a path that slipped counts as steady again only after a minute
// of one lag: a jittered path shows long stretches of one lag between its slips.
TEST(PlannerAimThrust, APathIsSteadyAfterAMinuteOfOneShortLag) {
    const lag_span one_lag{7, 7};
    const lag_span two_lags{7, 8};
    planner_state planner;
    std::uint32_t taken = 1;
    watch_path(planner, two_lags, 7, taken++);
    EXPECT_EQ(planner.steady_path, 0) << "two lags while the echoes find the lag";
    watch_path(planner, one_lag, 7, taken++);
    EXPECT_EQ(planner.steady_path, 1) << "a path not seen to slip since";
    watch_path(planner, {9, 9}, 9, taken++);
    EXPECT_EQ(planner.steady_path, 0) << "a lag longer than 50 ms each way";
    taken = path_found_frames + 1;
    watch_path(planner, two_lags, 7, taken++);
    EXPECT_EQ(planner.steady_path, 0) << "the latest frames latched at two lags";
    for (std::uint32_t frame = 1; frame < closing_settled_frames; ++frame) {
        watch_path(planner, one_lag, 7, taken++);
        ASSERT_EQ(planner.steady_path, 0) << "one lag again for " << frame << " frames";
    }
    watch_path(planner, one_lag, 7, taken++);
    EXPECT_EQ(planner.steady_path, 1) << "one lag again for a minute";
    watch_path(planner, two_lags, 8, taken++);
    EXPECT_EQ(planner.steady_path, 0) << "a slip starts the minute over";
    watch_path(planner, {4, 4}, 4, taken++);
    EXPECT_EQ(planner.steady_path, 1) << "a short lag needs no minute";
}

// The waits before waves come in, as the field shows them: counted in frames passed, noted
// when rocks come, the latest two kept.
TEST(PlannerWaves, NotesTheEmptyFramesBeforeEachWave) {
    const game_state empty = ship_state(4096, 3072, 0);
    game_state rocks = empty;
    rocks.rocks[0] = live_rock(1000, 1000, 10, 10, 2);
    game_state exploding = empty;
    exploding.rocks[0] = live_rock(1000, 1000, 10, 10, 2);
    exploding.rocks[0].life = 40;

    planner_state::wave_watch watch;
    for (int frame = 0; frame < 18; ++frame) watch_waves(watch, 1, empty);
    watch_waves(watch, 2, empty);  // a frame lost on the way still passed
    watch_waves(watch, 1, rocks);
    EXPECT_EQ(watch.latest_wait, 20);
    EXPECT_EQ(watch.earlier_wait, 0);
    EXPECT_EQ(watch.empty_frames, 0);

    watch_waves(watch, 1, exploding);  // the last rock's explosion still holds its slot
    EXPECT_EQ(watch.empty_frames, 0);
    for (int frame = 0; frame < 45; ++frame) watch_waves(watch, 1, empty);
    watch_waves(watch, 0, empty);  // the same frame again
    watch_waves(watch, 1, rocks);
    EXPECT_EQ(watch.latest_wait, 45);
    EXPECT_EQ(watch.earlier_wait, 20);
}

// Near a wave's entry edge with the last rocks left, on a server whose wave comes too soon to
// get clear after them, the ship thrusts only away from the edge; the aim's turn and fire stand.
TEST(PlannerWaves, ThrustsOnlyAwayFromAnEntryEdgeWhileTheLastRocksGo) {
    constexpr std::uint8_t right = 0, down = 64, up = 192;  // +x, +y, -y
    struct edge_case {
        const char* name;
        std::int32_t x, y;
        std::uint8_t heading;
        std::int32_t vx = 0;
        std::int32_t latest_wait = 20, earlier_wait = 20;
        std::size_t rocks = 2;  // small rocks left
        std::uint8_t expected = key_fire | key_left;  // out of key_fire | key_left | key_thrust
    };
    constexpr std::uint8_t thrusting = key_fire | key_left | key_thrust;
    const edge_case cases[] = {
        {"below the top edge, heading away", 4096, 150, down, 0, 20, 20, 2, thrusting},
        {"below the top edge, heading to it", 4096, 150, up},
        {"above it across the wrap, heading away", 4096, 6000, up, 0, 20, 20, 2, thrusting},
        {"right of the left edge, heading away", 100, 3072, right, 0, 20, 20, 2, thrusting},
        {"left of it across the wrap, heading to it", 8100, 3072, right},
        {"heading away but too fast", 4096, 150, down, 4000},
        {"in the middle", 4096, 3072, up, 0, 20, 20, 2, thrusting},
        {"a server that waits long", 4096, 150, up, 0, 90, 89, 2, thrusting},
        {"one wait seen, a lost rock's", 4096, 150, up, 0, 10, 90, 2, thrusting},
        {"no wave seen before", 4096, 150, up, 0, 20, 0, 2, thrusting},
        {"four small rocks left", 4096, 150, up, 0, 20, 20, 4, thrusting},
    };
    for (const edge_case& c : cases) {
        game_state state = ship_state(c.x, c.y, c.heading);
        state.ship_vx = c.vx;
        for (std::size_t r = 0; r < c.rocks; ++r) state.rocks[r] = live_rock(6000, 4000 + 200 * static_cast<std::int32_t>(r), 10, 10, 0);
        planner_state::wave_watch watch;
        watch.latest_wait = c.latest_wait;
        watch.earlier_wait = c.earlier_wait;
        EXPECT_EQ(clear_of_entry_edges(watch, state, thrusting), c.expected) << c.name;
        EXPECT_EQ(clear_of_entry_edges(watch, state, key_escape), key_escape) << c.name;
    }
}

// The last small rock's hit would empty the field and bring the wave: near an entry edge the
// ship holds it and turns and thrusts for the centre, below it; away from the edges, it fires.
TEST(PlannerWaves, HoldsTheLastRockNearAnEntryEdge) {
    constexpr std::uint8_t up = 192;  // -y, toward the top edge
    game_state state = ship_state(4096, 150, up);
    state.rocks[0] = live_rock(6000, 4000, 10, 10, 0);
    planner_state::wave_watch watch;
    watch.latest_wait = 20;
    watch.earlier_wait = 19;
    bool holds_fire = false;
    const std::uint8_t near = clear_of_entry_edges(watch, state, key_fire, &holds_fire);
    EXPECT_TRUE(holds_fire);
    EXPECT_EQ(near & key_fire, 0);
    EXPECT_NE(near & key_thrust, 0);
    EXPECT_NE(near & (key_left | key_right), 0);  // turning round, away from the edge
    state.ship_y = 3072;
    EXPECT_EQ(clear_of_entry_edges(watch, state, key_fire, &holds_fire), key_fire);
    EXPECT_FALSE(holds_fire);
}

TEST(PlannerWaves, CountsTheFramesToTheNextWave) {
    struct due_case {
        std::int32_t latest_wait, earlier_wait, empty_frames, pending, expected;
    };
    const due_case cases[] = {
        {0, 0, 30, 2, -1},    // no wave's wait seen yet
        {90, 0, 30, 2, 59},   // one seen: that one
        {90, 45, 30, 2, 14},  // the shorter of two
        {45, 90, 30, 2, 14},
        {90, 90, 95, 2, 1},   // overdue: any frame now
    };
    for (const due_case& c : cases) {
        planner_state::wave_watch watch;
        watch.latest_wait = c.latest_wait;
        watch.earlier_wait = c.earlier_wait;
        watch.empty_frames = c.empty_frames;
        EXPECT_EQ(frames_to_wave(watch, c.pending), c.expected) << c.latest_wait << " " << c.earlier_wait;
    }
}

// A ship's least room (half fine units) from a large rock one step in from an entry edge.
std::int32_t room_from_entry_edges(const game_state& state) {
    const std::int32_t reach = 132 + 56 + 12 + 16;
    return std::min(half_distance(wrap_dx(state.ship_x, 0)), half_distance(wrap_dy(state.ship_y, 0))) - reach;
}

// On an empty field, a fast ship coasting across the bottom edge toward the top one. Left to the
// first thread's way to the centre it slows on the edge as the wave comes in; the planner, in
// charge frame by frame as the wave nears, keeps it off every edge in the wave's first frames.
TEST(PlannerWaves, KeepsTheShipOffTheEntryEdgesAsTheWaveComes) {
    constexpr std::uint8_t down = 64;
    game_state start = ship_state(4096, 5900, down);
    start.ship_vy = 3000;
    constexpr std::int32_t due = 40;
    const auto room_in_wave_frames = [&](bool planner) {
        game_state state = start;
        std::int32_t least = 1 << 20;
        for (std::int32_t frame = 1; frame <= due + 4; ++frame) {
            const std::uint8_t idle = toward_centre(ship_of(state));
            const std::uint8_t command = planner ? clear_of_wave(state, std::max(due - frame + 1, 1), idle) : idle;
            step_frame(state, command);
            if (frame >= due - 2) least = std::min(least, room_from_entry_edges(state));
        }
        return least;
    };
    ASSERT_LE(room_in_wave_frames(false), 0) << "the case must leave the first thread's ship on an edge";
    EXPECT_GE(room_in_wave_frames(true), 32);

    // Nothing changes where the first thread's way is clear already, on a field with rocks, with
    // an intruder, or with the wave further off than the planner looks.
    const game_state centre = ship_state(4096, 3072, down);
    EXPECT_EQ(clear_of_wave(centre, due, key_left), key_left);
    game_state rocks = start;
    rocks.rocks[0] = live_rock(1000, 1000, 10, 10, 0);
    EXPECT_EQ(clear_of_wave(rocks, due, key_left), key_left);
    game_state intruder = start;
    intruder.intruder_visible = 1;
    EXPECT_EQ(clear_of_wave(intruder, due, key_left), key_left);
    EXPECT_EQ(clear_of_wave(start, wave_lookahead + 1, key_left), key_left);
    EXPECT_EQ(clear_of_wave(start, -1, key_left), key_left);
}

INSTANTIATE_TEST_SUITE_P(
    RockAhead, PlannerAim,
    ::testing::Values(aim_case{"StandingStill", 0, 0}, aim_case{"MovingDown", 24, key_left},
                      aim_case{"MovingUp", -24, key_right}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvane
