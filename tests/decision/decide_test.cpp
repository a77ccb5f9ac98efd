/*
 * Tests the decision step: decide as a whole, including its replay of the key commands sent since
 * the echoed ping on top of the observed state. It also tests the pieces decide is built from,
 * from rock weighting through target scoring and aiming to threat scanning. Each test fills a
 * decision_setup's world or context by hand and checks the command, score or context fields that
 * result. Expected numbers are worked from the positions and velocities each test sets.
 */
#include "decision/decide.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "game/simulation.hpp"
#include "decision_fixtures.hpp"
#include "model/geometry.hpp"
#include "model/key_command.hpp"

namespace quorvane {
namespace {

using testing::ahead_of;
using testing::decision_setup;
using testing::live_rock;
using testing::ship_state;

// Thread 1 leaves score and command exactly as given; thread 0 with no frame yet returns score 1
// and command 0.
TEST(Decide, OnlyThreadZeroDecidesAndBeforeAnyFrameTheCommandIsNeutral) {
    decision_setup setup;
    setup.world.frame = nullptr;
    std::int32_t score = 77;
    std::uint8_t command = 0xAA;
    decide(setup.context, 1, score, command);
    EXPECT_EQ(score, 77);
    EXPECT_EQ(command, 0xAA);
    decide(setup.context, 0, score, command);
    EXPECT_EQ(score, 1);
    EXPECT_EQ(command, 0);
}

// At the centre the s of the ChooseKeys table is 0, which is not below 0, so the ship turns right,
// and at rest it thrusts.
TEST(Decide, ShipAtRestInTheCentreWithNothingToShootTurnsRightAndThrusts) {
    decision_setup setup;
    setup.put_ship(4096, 3072, 0);
    std::int32_t score = 0;
    std::uint8_t command = 0xFF;
    decide(setup.context, 0, score, command);
    EXPECT_EQ(score, 1);
    EXPECT_EQ(command, key_right | key_thrust);
}

TEST(Decide, ReplaysTheSentCommandsAcrossPing255InOrder) {
    decision_setup setup;
    setup.put_ship(1000, 3000, 10);
    auto& history = setup.world.snapshot.key_history;
    history.fill(key_fire | key_right);  // nothing outside 255..0 may be replayed
    history[255] = key_left;
    history[0] = key_fire;
    // Replay runs from the echo up to, but not including, next_ping, wrapping from 255 to 0: ping
    // 255 turns left, then ping 0 fires.
    setup.world.snapshot.ping_echo = 255;
    setup.world.snapshot.next_ping = 1;
    std::int32_t score = 0;
    std::uint8_t command = 0;
    decide(setup.context, 0, score, command);

    const game_state& predicted = setup.context.predicted;
    // The left turn takes heading 10 to 13, and the shot is fired along direction 13.
    EXPECT_EQ(predicted.ship_heading, 13);
    std::int32_t shots = 0;
    for (std::size_t i = 2; i < shot_slots; ++i) shots += predicted.shots[i].life != 0;
    ASSERT_EQ(shots, 1);
    EXPECT_EQ(predicted.shots[2].vy, direction_vector(13).y >> 1);  // fired after the left turn
}

// Ping 255 went out between the echo and the newest answer for the same frame as the newest
// (the answer to a repeated frame), so the server never latches it: a prompt client's next
// frame runs the echoed command, the one after it the newest.
TEST(Decide, ReplaysOnlyWhatTheServerLatchesWhenMorePingsWereSent) {
    decision_setup setup;
    setup.put_ship(1000, 3000, 10);
    frame_snapshot& sent = setup.world.snapshot;
    sent.key_history.fill(key_fire | key_right);
    sent.key_history[254] = key_left;
    sent.key_history[255] = key_right;  // never run
    sent.key_history[0] = key_fire;
    sent.frame_number = 40;
    sent.key_frames[254] = 39;
    sent.key_frames[255] = 40;
    sent.key_frames[0] = 40;
    sent.command_lag = 1;
    sent.ping_echo = 254;
    sent.next_ping = 1;
    std::int32_t score = 0;
    std::uint8_t command = 0;
    decide(setup.context, 0, score, command);

    const game_state& predicted = setup.context.predicted;
    // Heading 13 is ping 254's left turn alone, with ping 255's right turn skipped.
    EXPECT_EQ(predicted.ship_heading, 13);
    // One phase step for the current frame, as in NoReplayWhenTheNextPingIsTheEcho, and one for
    // each of the two commands replayed, 254 and 0.
    EXPECT_EQ(predicted.frame_phase, static_cast<std::uint8_t>(setup.context.observed.frame_phase + 3));
    std::int32_t shots = 0;
    for (std::size_t i = 2; i < shot_slots; ++i) shots += predicted.shots[i].life != 0;
    ASSERT_EQ(shots, 1);
    EXPECT_EQ(predicted.shots[2].vy, direction_vector(13).y >> 1);
}

// An old or repeated frame leaves the world model as it was; the decision on it works from
// the state it already has and only replays the commands sent since.
TEST(Decide, ARepeatedFrameDoesNotStepTheObservedStateAgain) {
    decision_setup setup;
    testing::fill_busy_world(setup);
    std::int32_t score = 0;
    std::uint8_t command = 0;
    decide(setup.context, 0, score, command);
    const game_state observed = setup.context.observed;
    const std::int32_t frames_since_rise = setup.context.frames_since_rise;

    // frames_advanced 0 marks this as a frame that did not move the world on.
    setup.world.frames_advanced = 0;
    // The command just decided goes under ping 12, with next_ping moved one past it.
    setup.world.snapshot.key_history[12] = command;
    setup.world.snapshot.next_ping = 13;
    decide(setup.context, 0, score, command);
    EXPECT_EQ(setup.context.observed, observed);
    EXPECT_EQ(setup.context.frames_since_rise, frames_since_rise);
}

TEST(Decide, NoReplayWhenTheNextPingIsTheEcho) {
    decision_setup setup;
    setup.put_ship(1000, 3000, 10);
    setup.world.snapshot.key_history.fill(key_fire | key_left);
    // With next_ping equal to the echo, no ping lies between them, so the whole history of fire
    // and left turns is ignored.
    setup.world.snapshot.next_ping = setup.world.snapshot.ping_echo;
    std::int32_t score = 0;
    std::uint8_t command = 0;
    decide(setup.context, 0, score, command);
    const game_state& predicted = setup.context.predicted;
    const game_state& observed = setup.context.observed;
    EXPECT_EQ(predicted.ship_heading, observed.ship_heading);
    EXPECT_EQ(predicted.shots, observed.shots);
    // Only the current frame's own step remains: the phase moves one on, and heading and shots
    // stay as observed.
    EXPECT_EQ(predicted.frame_phase, static_cast<std::uint8_t>(observed.frame_phase + 1));
}

TEST(Decide, IntruderOrMissingShipDropsTheRandomLock) {
    struct lock_case {
        std::uint8_t intruder_visible;
        std::uint8_t ship_tracked;
        bool kept;
    };
    // The lock survives only with no intruder visible and the ship tracked.
    const lock_case cases[] = {{0, 1, true}, {1, 1, false}, {0, 0, false}, {1, 0, false}};
    for (const auto& c : cases) {
        decision_setup setup;
        setup.put_ship(1000, 3000, 0);
        setup.world.ship.tracked = c.ship_tracked;
        setup.world.intruder.visible = c.intruder_visible;
        setup.world.intruder.x = 6000;
        setup.context.random_locked = 1;
        setup.context.observed.random_pos = 500;
        std::int32_t score = 0;
        std::uint8_t command = 0;
        decide(setup.context, 0, score, command);
        EXPECT_EQ(setup.context.random_locked, c.kept ? 1 : 0);
        // A kept lock moves random_pos one on, from 500 to 501; a dropped one leaves it at -1.
        EXPECT_EQ(setup.context.observed.random_pos, c.kept ? 501 : -1);
    }
}

TEST(UpdateRockWeight, ARiseStartsAWaveAndAHitDoesNot) {
    decision_setup setup;
    decision_context& context = setup.context;
    context.frames_since_rise = 50;
    context.random_locked = 1;
    // Live rocks of sizes 2, 1 and 0 plus one exploding rock add up to weight 11.
    context.observed.rocks[0] = live_rock(0, 0, 8, 8, 2);
    context.observed.rocks[1] = live_rock(0, 0, 8, 8, 1);
    context.observed.rocks[2] = live_rock(0, 0, 8, 8, 0);
    context.observed.rocks[3] = live_rock(0, 0, 8, 8, 2);
    context.observed.rocks[3].life = 20;  // exploding: weighs nothing
    update_rock_weight(context);
    // A rise to 11 starts a wave: wave_weight takes the new weight, the count since the rise
    // restarts at 0 and the random lock is cleared.
    EXPECT_EQ(context.rock_weight, 11);
    EXPECT_EQ(context.wave_weight, 11);
    EXPECT_EQ(context.frames_since_rise, 0);
    EXPECT_EQ(context.random_locked, 0);

    context.random_locked = 1;
    // Setting life 38 on the size-0 rock takes its 1 off the weight, from 11 to 10.
    context.observed.rocks[2].life = 38;
    update_rock_weight(context);
    EXPECT_EQ(context.rock_weight, 10);
    EXPECT_EQ(context.wave_weight, 11);
    // A falling weight is not a rise: wave_weight stays 11, the count goes on to 1 and the lock
    // holds.
    EXPECT_EQ(context.frames_since_rise, 1);
    EXPECT_EQ(context.random_locked, 1);
}

TEST(ChooseKeys, WithNothingToShootOneTurnBitAndThrustWhileSlowOrGoingBackwards) {
    struct idle_case {
        std::int32_t x, y, vx, vy;
        std::uint8_t heading;
        std::uint8_t expected;
    };
    // speed2 is vx² + vy²: 3000² + 3000² = 18,000,000 in the last row, against 5000² = 25,000,000
    // in the fast rows.
    const idle_case cases[] = {
        {4096, 3072, 0, 0, 0, key_right | key_thrust},    // s = 0 is not below 0
        {4416, 3072, 0, 0, 64, key_left | key_thrust},    // centre behind: s = -1270
        {4096, 2752, 0, 0, 0, key_left | key_thrust},     // centre below: s = -1270
        {4096, 3072, 5000, 0, 0, key_right},              // fast and forwards
        {4096, 3072, -5000, 0, 0, key_right | key_thrust},  // fast but backwards
        {4096, 3072, 3000, 3000, 32, key_right | key_thrust},  // speed2 18,000,000
    };
    for (const auto& c : cases) {
        decision_setup setup;
        setup.context.predicted = ship_state(c.x, c.y, c.heading);
        setup.context.predicted.ship_vx = c.vx;
        setup.context.predicted.ship_vy = c.vy;
        EXPECT_EQ(choose_keys(setup.context), c.expected)
            << "ship at " << c.x << ", " << c.y << " moving " << c.vx << ", " << c.vy;
    }
}

TEST(ChooseKeys, EscapesFromAShotCloserThan100UnitsTwoFramesAheadThatComesCloser) {
    struct threat_case {
        std::int32_t shot_x, shot_vx;
        bool escape;
    };
    // Two frames on, the shot from 4119 at -10 a frame is at 4099, 99 units from the ship at 4000;
    // from 4120 it is at 4100, exactly 100, which is not closer than 100.
    const threat_case cases[] = {
        {4119, -10, true},   // 99 units away two frames on, coming closer
        {4120, -10, false},  // 100 units
        {4079, 10, false},   // 99 units, moving away
        {4119, 0, false},    // standing still
    };
    for (const auto& c : cases) {
        decision_setup setup;
        game_state& p = setup.context.predicted;
        p = ship_state(4000, 3000, 0);
        p.shots[0].life = 50;
        p.shots[0].x = c.shot_x;
        p.shots[0].y = 3000;
        p.shots[0].vx = c.shot_vx;
        p.shots_in_flight = 1;
        const std::uint8_t command = choose_keys(setup.context);
        if (c.escape) {
            EXPECT_EQ(command, key_escape) << "shot at " << c.shot_x;
        } else {
            EXPECT_EQ(command & key_escape, 0) << "shot at " << c.shot_x;
        }
    }
}

TEST(OfferTarget, ScoresFewerTurnsAndEarlierHitsHigherAndKeepsThreats) {
    decision_setup setup;
    decision_context& context = setup.context;
    context.rock_weight = 10;
    // Rock scores follow 180 - 2 × turns - frames to the hit: 180 - 0 - 10 = 170 here, then 180 -
    // 10 - 8 = 162, 180 - 2 - 8 = 170 and 180 - 0 - 9 = 171.
    EXPECT_TRUE(offer_target(context, 3, 0, 10));
    EXPECT_EQ(context.target_score, 170);
    EXPECT_EQ(context.target_urgency, 0);
    EXPECT_FALSE(offer_target(context, 4, 5, 8));  // 162
    EXPECT_FALSE(offer_target(context, 4, 1, 8));  // 170 ties: the earlier stays
    EXPECT_EQ(context.target, 3);
    EXPECT_TRUE(offer_target(context, 5, 0, 9));
    EXPECT_EQ(context.target, 5);
    // At rock weight 10 the intruder scores 1,000,000, above any rock.
    EXPECT_TRUE(offer_target(context, intruder_target, 42, 61));
    EXPECT_EQ(context.target_score, 1000000);

    // An urgency of 950 keeps target 7 even against the intruder.
    context.target_urgency = 950;
    context.target = 7;
    EXPECT_FALSE(offer_target(context, intruder_target, 0, 1));
    EXPECT_EQ(context.target, 7);

    context.has_target = 0;
    // At rock weight 2 the intruder scores only 1, so even the worst rock score, 180 - 84 - 61 =
    // 35, replaces it.
    context.rock_weight = 2;
    EXPECT_TRUE(offer_target(context, intruder_target, 0, 1));
    EXPECT_EQ(context.target_score, 1);
    EXPECT_EQ(context.target_urgency, 0);
    EXPECT_TRUE(offer_target(context, 6, 42, 61));  // the worst rock score, 35
}

// Ship at (2000, 3000) heading 0; a rock 600 units straight ahead and the intruder 600
// units to the left (+y), which a shot reaches after about 21 left turns.
TEST(AimSearch, PrefersTheIntruderOnlyWhileThreeWeightUnitsOrMoreAreLeft) {
    struct aim_case {
        std::int32_t rock_weight;
        std::uint8_t rock_size;
        std::int32_t target;
        std::uint8_t turn;
    };
    // At weight 3 the intruder wins with a left turn; at 2 the rock in slot 5, dead ahead, wins
    // with no turn.
    const aim_case cases[] = {
        {3, 1, intruder_target, key_left},
        {2, 0, 5, 0},
    };
    for (const auto& c : cases) {
        decision_setup setup;
        decision_context& context = setup.context;
        context.rock_weight = c.rock_weight;
        game_state& p = context.predicted;
        p = ship_state(2000, 3000, 0);
        p.rocks[5] = live_rock(2600, 3000, 0, 0, c.rock_size);
        p.intruder_visible = 1;
        p.intruder_x = 2000;
        p.intruder_y = 3600;
        p.intruder_size_class = 1;
        EXPECT_EQ(aim_search(context), c.turn) << "rock weight " << c.rock_weight;
        EXPECT_EQ(context.has_target, 1);
        EXPECT_EQ(context.target, c.target) << "rock weight " << c.rock_weight;
    }
}

TEST(SteerToTarget, TurnsTheWayThatLeadsToAHitLeftFirst) {
    struct steer_case {
        std::uint8_t bearing;  // of the target rock from the ship
        std::int32_t target;
        steering expected;
    };
    // Headings grow with left turns, so bearing 30 lies left of heading 0, and 226, which is 30
    // short of 256, lies right.
    const steer_case cases[] = {
        {30, 4, {true, key_left}},
        {226, 4, {true, key_right}},
        {0, 4, {true, key_left}},  // straight ahead: one left turn still hits
        {30, 9, {false, 0}},       // an empty slot is never hit
    };
    for (const auto& c : cases) {
        decision_setup setup;
        decision_context& context = setup.context;
        game_state& p = context.predicted;
        p = ship_state(2000, 3000, 0);
        const point rock = ahead_of({2000, 3000}, c.bearing, 800);
        p.rocks[4] = live_rock(rock.x, rock.y, 0, 0, 0);
        context.has_target = 1;
        context.target = c.target;
        const steering result = steer_to_target(context);
        EXPECT_EQ(result.found, c.expected.found) << "bearing " << int{c.bearing};
        EXPECT_EQ(result.turn, c.expected.turn) << "bearing " << int{c.bearing};
    }
}

// Ship at rest at (4000, 3000); a large rock 1000 units to the right closes in at 10 units a
// frame. After the current frame it is 990 away; it covers the ship (500 away, within
// twice the enlarged radius 252) 49 frames later: urgency 951.
class ScanThreats : public ::testing::Test {
protected:
    ScanThreats() {
        setup.context.predicted = ship_state(4000, 3000, 0);
        setup.context.predicted.rocks[2] = live_rock(5000, 3000, -10, 0, 2);
    }
    decision_setup setup;
};

TEST_F(ScanThreats, AnApproachingRockReplacesAnAimedTarget) {
    setup.context.has_target = 1;
    setup.context.target = 9;
    setup.context.target_urgency = 0;
    setup.context.target_score = 150;
    scan_threats(setup.context);
    EXPECT_EQ(setup.context.target, 2);
    // 951 outranks urgency 0, so rock 2 takes the target, while the score of 150 is left as it
    // was.
    EXPECT_EQ(setup.context.target_urgency, 951);
    EXPECT_EQ(setup.context.target_score, 150);
}

TEST_F(ScanThreats, TheEarliestThreatWinsAndTheLowestSlotWithinAFrame) {
    game_state& p = setup.context.predicted;
    p.rocks[7] = live_rock(4000, 3400, 0, -10, 1);  // covers the ship in the next frame
    p.rocks[5] = live_rock(4000, 2600, 0, 10, 1);   // in the same frame as slot 7, mirrored
    scan_threats(setup.context);
    EXPECT_EQ(setup.context.has_target, 1);
    EXPECT_EQ(setup.context.target, 5);
    // Urgency is 1000 less the frames until the rock covers the ship: 999 for the next frame, 951
    // for 49. Within one frame the lower slot, 5, wins over 7.
    EXPECT_EQ(setup.context.target_urgency, 999);
}

TEST_F(ScanThreats, ATargetCoveringTheShipIsNotReplaced) {
    setup.context.has_target = 1;
    setup.context.target = 3;
    setup.context.target_urgency = 1000;
    // Rock 1 also covers the ship now, at urgency 1000, but an equal urgency does not displace
    // target 3.
    setup.context.predicted.rocks[1] = live_rock(4010, 3000, 0, 0, 2);  // covering it now
    scan_threats(setup.context);
    EXPECT_EQ(setup.context.target, 3);
    EXPECT_EQ(setup.context.target_urgency, 1000);
}

// Frames played against a world that shows the ship in the centre and a large rock ahead
// from frame 0 on, with the commands decided fed back into the key history as a prompt
// client sends them.
TEST(DecideOverFrames, FiresAtMostEverySecondFrameAndNotInTheFirstNineFramesOfAWave) {
    decision_setup setup;
    setup.put_ship(4096, 3072, 0);
    setup.put_rock(0, live_rock(5300, 3072, 0, 0, 2));
    std::vector<std::uint8_t> commands;
    auto& sent = setup.world.snapshot;
    for (std::int32_t frame = 0; frame < 60; ++frame) {
        // The echo trails next_ping by two, so each decision replays the commands under pings
        // frame and frame + 1 before its own.
        sent.ping_echo = static_cast<std::uint8_t>(frame);
        sent.next_ping = static_cast<std::uint8_t>(frame + 2);
        sent.buffer_select = static_cast<std::uint8_t>(frame & 1);
        std::int32_t score = 0;
        std::uint8_t command = 0;
        decide(setup.context, 0, score, command);
        sent.key_history[static_cast<std::uint8_t>(frame + 2)] = command;
        commands.push_back(command);
    }

    std::int32_t fired = 0;
    for (std::size_t f = 0; f < commands.size(); ++f) {
        if ((commands[f] & key_fire) == 0) continue;
        ++fired;
        // No fire in frames 0 to 8 of the wave that starts with the rock seen in frame 0.
        EXPECT_GE(f, 9u);
        // A firing frame carries no turn bit, and the frame before it did not fire.
        EXPECT_EQ(commands[f] & (key_left | key_right), 0) << "frame " << f;
        if (f > 0) {
            EXPECT_EQ(commands[f - 1] & key_fire, 0) << "frame " << f;
        }
    }
    // At least 10 shots in 60 frames, so the limits above are not met simply by never firing.
    EXPECT_GE(fired, 10);
}

}  // namespace
}  // namespace quorvane
