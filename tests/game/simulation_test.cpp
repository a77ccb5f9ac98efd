/*
 * Exercises the frame simulation step by step: firing, turning, thrust and friction, splitting
 * rocks with bytes from the random sequence, resolving shot hits, moving and wrapping objects,
 * merging observed rocks and shots into the model, catching up on elapsed frames, and predicting
 * where a shot will land. Most tests build a game_state from the ship_state and live_rock
 * fixtures, call a single step, and check the slots it changed. step_frame is used where the order
 * across frames matters, as with held fire and alternate-frame velocity updates. Shot slots from 2
 * upward hold the ship's own shots, and sightings that match none of them go to slot 0.
 */
#include "game/simulation.hpp"

#include <gtest/gtest.h>

#include "game/game_fixtures.hpp"
#include "game/random_sequence.hpp"
#include "model/geometry.hpp"
#include "model/key_command.hpp"

namespace quorvane {
namespace {

using testing::live_rock;
using testing::ship_state;

// Counts live own shots only: slots 0 and 1 are skipped, and any nonzero life counts.
std::int32_t own_shots(const game_state& state) {
    std::int32_t n = 0;
    for (std::size_t i = 2; i < shot_slots; ++i) n += state.shots[i].life != 0 ? 1 : 0;
    return n;
}

TEST(FireShot, StartsAheadOfTheNoseWithTheShipsVelocityAddedAndLimited) {
    struct fire_case {
        std::uint8_t heading;
        std::int32_t ship_vx, ship_vy;
        std::int32_t dx, dy;  // start relative to the ship
        std::int32_t vx, vy;
    };
    // The ship's velocity adds vx>>8 to the shot's base speed of 63, and the sum is limited to
    // ±111. For example, 2560>>8 = 10 gives 73, and 16383>>8 = 63 gives 126, which is cut to 111.
    // At heading 0 the start is 94 ahead of the nose, but at heading 128 it is 96.
    const fire_case cases[] = {
        {0, 0, 0, 94, 0, 63, 0},
        {64, 0, 0, 0, 94, 0, 63},
        {0, 16383, 0, 94, 0, 111, 0},     // 63 + 63 = 126, limited
        {128, -16384, 0, -96, 0, -111, 0},  // -64 - 64 = -128, limited
        {0, 2560, -2560, 94, 0, 73, -10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "heading " << int{c.heading} << " vx " << c.ship_vx);
        game_state state = ship_state(1000, 2000, c.heading);
        state.ship_vx = c.ship_vx;
        state.ship_vy = c.ship_vy;
        fire_shot(state, true);
        // The ship's first shot takes slot 2 and lives 73 frames. fire_held is set so that a key
        // still held on the next frame cannot fire again.
        ASSERT_EQ(state.last_shot, 2);
        const shot_slot& shot = state.shots[2];
        EXPECT_EQ(shot.x, 1000 + c.dx);
        EXPECT_EQ(shot.y, 2000 + c.dy);
        EXPECT_EQ(shot.vx, c.vx);
        EXPECT_EQ(shot.vy, c.vy);
        EXPECT_EQ(shot.life, 73);
        EXPECT_EQ(state.shots_in_flight, 1);
        EXPECT_EQ(state.fire_held, 1);
    }
}

TEST(FireShot, HoldingFireGivesOneShotAndReleasingItAllowsTheNext) {
    game_state state = ship_state(1000, 2000, 0);
    step_frame(state, key_fire);
    step_frame(state, key_fire);
    EXPECT_EQ(own_shots(state), 1);
    // last_shot describes only the current frame, so the second held frame, which fires nothing,
    // reports no_slot.
    EXPECT_EQ(state.last_shot, no_slot);
    // A frame with the key released clears fire_held, so the next press fires into slot 3.
    step_frame(state, 0);
    step_frame(state, key_fire);
    EXPECT_EQ(own_shots(state), 2);
    EXPECT_EQ(state.last_shot, 3);
    EXPECT_EQ(state.shots_in_flight, 2);
}

TEST(FireShot, NoShotWithoutAShipOrAFreeSlotButTheKeyIsHeld) {
    game_state no_ship = ship_state(1000, 2000, 0);
    // fire_held is set even when nothing can be fired, so the press is spent and holding the key
    // past the obstacle gives no shot.
    no_ship.ship_present = 0;
    fire_shot(no_ship, true);
    EXPECT_EQ(no_ship.last_shot, no_slot);
    EXPECT_EQ(no_ship.fire_held, 1);

    game_state full = ship_state(1000, 2000, 0);
    // Filling every own slot blocks firing, and shots_in_flight is left at 4.
    for (std::size_t i = 2; i < shot_slots; ++i) full.shots[i].life = 10;
    full.shots_in_flight = 4;
    fire_shot(full, true);
    EXPECT_EQ(full.last_shot, no_slot);
    EXPECT_EQ(full.shots_in_flight, 4);
    EXPECT_EQ(full.fire_held, 1);
}

TEST(ApplyControls, FrictionOnOddFramesOnly) {
    // Friction rounds differently by sign: 256 loses 3 but -256 loses only 2, -1 becomes 1, and 1
    // falls to 0. Each pair is checked on both axes.
    const std::int32_t cases[][2] = {
        {256, 253}, {-256, -254}, {-1, 1}, {1, 0}, {0, 0}, {-16384, -16256}, {16383, 16256},
    };
    for (const auto& c : cases) {
        game_state odd = ship_state(0, 0, 0);
        odd.frame_phase = 3;
        odd.ship_vx = c[0];
        odd.ship_vy = c[0];
        apply_controls(odd, 0);
        EXPECT_EQ(odd.ship_vx, c[1]) << "from " << c[0];
        EXPECT_EQ(odd.ship_vy, c[1]) << "from " << c[0];

        // even is copied after friction, so only vx is reset and checked. The even phase must
        // leave it unchanged.
        game_state even = odd;
        even.frame_phase = 4;
        even.ship_vx = c[0];
        apply_controls(even, 0);
        EXPECT_EQ(even.ship_vx, c[0]) << "from " << c[0];
    }
}

TEST(ApplyControls, TurnsEveryFrameAndThrustsWithinTheSpeedLimit) {
    struct control_case {
        std::uint8_t heading;
        std::uint8_t command;
        std::int32_t vx, vy;
        std::uint8_t new_heading;
        std::int32_t new_vx, new_vy;
    };
    // Turning moves the heading by 3 every frame, wrapping mod 256, so 1 turned right gives 254.
    // Thrust adds 254 along the heading. When both turn keys are held, left wins, so 10 becomes
    // 13.
    const control_case cases[] = {
        {0, key_thrust, 0, 0, 0, 254, 0},
        {61, key_left | key_thrust, 0, 0, 64, 0, 254},
        {1, key_right, 0, 0, 254, 0, 0},
        {10, key_left | key_right, 0, 0, 13, 0, 0},  // left wins
        {0, key_thrust, 16300, -16384, 0, 16383, -16384},
        {128, key_thrust, -16200, 0, 128, -16383, 0},
    };
    for (const auto& c : cases) {
        game_state state = ship_state(0, 0, c.heading);
        state.frame_phase = 1;
        state.ship_vx = c.vx;
        state.ship_vy = c.vy;
        apply_controls(state, c.command);
        EXPECT_EQ(state.ship_heading, c.new_heading) << "command " << int{c.command};
        EXPECT_EQ(state.ship_vx, c.new_vx) << "command " << int{c.command};
        EXPECT_EQ(state.ship_vy, c.new_vy) << "command " << int{c.command};
    }
}

TEST(StepFrame, VelocityChangesOnAlternateFramesFromTheSynchronisedPhase) {
    game_state state = ship_state(1000, 1000, 0);
    state.frame_phase = 1;  // the observed frame updated the velocity; the next does not
    // step_frame advances the phase before applying controls, so from phase 1 the first step
    // (phase 2) leaves velocity alone, the second (phase 3) thrusts, and the third ends at phase
    // 4.
    step_frame(state, key_thrust);
    EXPECT_EQ(state.ship_vx, 0);
    step_frame(state, key_thrust);
    EXPECT_EQ(state.ship_vx, 254);
    step_frame(state, key_thrust);
    EXPECT_EQ(state.ship_vx, 254);
    EXPECT_EQ(state.frame_phase, 4);
}

// Parent at (1000, 2000) in slot 0; fragments go to slots 1 and 2.
TEST(SplitRock, UnknownRandomPositionGivesFragmentsOfOutlineZeroWithVelocitiesBroughtIntoRange) {
    struct split_case {
        std::int32_t vx, vy;
        std::int32_t fragment_vx, fragment_vy;
    };
    // With the random position unknown (-1), each fragment's velocity is brought to a magnitude
    // between 6 and 31 with the parent's sign, and zero counts as positive. For example, 5 rises
    // to 6 and 40 falls to 31.
    const split_case cases[] = {
        {0, 0, 6, 6},   {5, -5, 6, -6},   {-1, 1, -6, 6},     {20, -20, 20, -20},
        {31, -31, 31, -31}, {40, -40, 31, -31}, {-6, 6, -6, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "parent velocity " << c.vx << ", " << c.vy);
        game_state state;
        state.rocks[0] = live_rock(1000, 2000, c.vx, c.vy, 2, 3);
        split_rock(state, 0);

        // The parent becomes a 38-frame explosion in its own slot, and the fragments take the
        // lowest free slots.
        EXPECT_EQ(state.rocks[0].life, 38);
        EXPECT_EQ(state.random_pos, -1);
        for (std::size_t i : {1u, 2u}) {
            const rock_slot& fragment = state.rocks[i];
            EXPECT_EQ(fragment.life, 100);
            EXPECT_EQ(fragment.size_class, 1);
            EXPECT_EQ(fragment.kind_index, 0);
            EXPECT_EQ(fragment.vx, c.fragment_vx);
            EXPECT_EQ(fragment.vy, c.fragment_vy);
        }
        // Fragment 1 moves only in x, by XOR with twice the low five bits of its vx. For 6 that is
        // 1000^12 = 996. Fragment 2 moves only in y the same way.
        EXPECT_EQ(state.rocks[1].x, 1000 ^ ((c.fragment_vx & 31) * 2));
        EXPECT_EQ(state.rocks[1].y, 2000);
        EXPECT_EQ(state.rocks[2].x, 1000);
        EXPECT_EQ(state.rocks[2].y, 2000 ^ ((c.fragment_vy & 31) * 2));
        // Exactly two fragments are made, so slot 3 stays empty.
        EXPECT_EQ(state.rocks[3].life, 0);
    }
}

TEST(SplitRock, EachFragmentTakesSixBytesOfTheSequenceAcrossItsEnd) {
    // Starting at 32760 makes the twelve bytes run across the end of the period, checking the
    // modulo wrap.
    for (std::int32_t position : {5000, 32760}) {
        SCOPED_TRACE(::testing::Message() << "random position " << position);
        game_state state;
        state.random_pos = position;
        state.rocks[4] = live_rock(1000, 2000, 10, -10, 1);
        split_rock(state, 4);

        const auto byte = [&](std::int32_t i) {
            return random_bytes[static_cast<std::size_t>((position + i) % random_period)];
        };
        // Each fragment uses six bytes: byte 0 gives kind_index from bits 3-4, byte 1 jitters vx
        // and byte 5 jitters vy. The position advances by 12.
        EXPECT_EQ(state.random_pos, (position + 12) % random_period);
        for (std::int32_t f = 0; f < 2; ++f) {
            // The parent in slot 4 becomes an explosion, and its fragments fill the free slots 0
            // and 1.
            const rock_slot& fragment = state.rocks[static_cast<std::size_t>(f)];
            EXPECT_EQ(fragment.size_class, 0);
            EXPECT_EQ(fragment.kind_index, (byte(6 * f) >> 3) & 3);
            EXPECT_EQ(fragment.vx, testing::jittered(10, byte(6 * f + 1)));
            EXPECT_EQ(fragment.vy, testing::jittered(-10, byte(6 * f + 5)));
        }
    }
}

TEST(SplitRock, OneFreeSlotGivesOneFragmentAndNoneGivesNone) {
    game_state one_free;
    for (std::size_t i = 0; i < rock_slots; ++i) one_free.rocks[i] = live_rock(100, 100, 8, 8, 0);
    one_free.rocks[0] = live_rock(1000, 2000, 8, 8, 2);
    // With only slot 26 free, a single fragment is made there, one size class below its parent.
    one_free.rocks[26].life = 0;
    split_rock(one_free, 0);
    EXPECT_EQ(one_free.rocks[26].size_class, 1);
    EXPECT_EQ(one_free.rocks[0].life, 38);

    game_state none_free = one_free;
    none_free.rocks[5] = live_rock(1000, 2000, 8, 8, 2);
    // With no slot free the parent still explodes and no fragment appears, so every slot stays
    // occupied.
    split_rock(none_free, 5);
    EXPECT_EQ(none_free.rocks[5].life, 38);
    for (std::size_t i = 0; i < rock_slots; ++i) EXPECT_NE(none_free.rocks[i].life, 0) << i;
}

TEST(ResolveHits, SmallRockExplodesForThirtyEightFramesWithoutFragments) {
    game_state state;
    state.rocks[3] = live_rock(3000, 3000, 0, 0, 0);
    state.shots[2].life = 40;
    state.shots[2].x = 3010;
    state.shots[2].y = 3000;
    state.shots_in_flight = 1;

    // A shot 10 units from a small rock hits it. hit records the rock's slot, the shot's life
    // becomes 0, and shots_in_flight drops. A small rock leaves no fragments.
    resolve_hits(state);
    EXPECT_EQ(state.shots[2].hit, 3);
    EXPECT_EQ(state.shots[2].life, 0);
    EXPECT_EQ(state.shots_in_flight, 0);
    EXPECT_EQ(state.rocks[3].life, 38);
    for (std::size_t i = 0; i < rock_slots; ++i) {
        if (i != 3) {
            EXPECT_EQ(state.rocks[i].life, 0) << i;
        }
    }
    // The explosion counts down by one per move_objects call, so 37 moves leave 1 and the 38th
    // empties the slot.
    for (int frame = 0; frame < 37; ++frame) move_objects(state);
    EXPECT_EQ(state.rocks[3].life, 1);
    move_objects(state);
    EXPECT_EQ(state.rocks[3].life, 0);
}

TEST(ResolveHits, IntruderBeforeRocksAndFragmentsCanBeHitInTheSamePhase) {
    game_state state;
    state.rocks[0] = live_rock(3000, 3000, 8, 8, 2);
    state.intruder_visible = 1;
    state.intruder_x = 5000;
    state.intruder_y = 3000;
    state.intruder_size_class = 1;
    const auto put_shot = [&](std::size_t slot, std::int32_t x) {
        state.shots[slot].life = 40;
        state.shots[slot].x = x;
        state.shots[slot].y = 3000;
        ++state.shots_in_flight;
    };
    put_shot(0, 5010);  // the intruder
    put_shot(2, 3000);  // the large rock
    put_shot(3, 3000);  // one of its fragments, made by the shot before

    // The intruder is checked first, so the shot in slot 0 takes it and leaves hit at no_slot.
    // Shot 2 then splits rock 0 into fragments in slots 1 and 2, and shot 3 hits fragment 1 in the
    // same call, putting its small fragments from slot 3 on. Each of the three hits lowers
    // shots_in_flight, including slot 0's.
    resolve_hits(state);
    EXPECT_EQ(state.intruder_visible, 0);
    EXPECT_EQ(state.shots[0].hit, no_slot);
    EXPECT_EQ(state.shots[2].hit, 0);
    EXPECT_EQ(state.shots[3].hit, 1);
    EXPECT_EQ(state.rocks[1].life, 38);
    EXPECT_EQ(state.rocks[3].size_class, 0);  // the fragment's fragments
    EXPECT_EQ(state.shots_in_flight, 0);
}

TEST(MoveObjects, WrapsAndEndsShotsOnTheirLastFrame) {
    game_state state = ship_state(8190, 10, 0);
    state.ship_vx = 1024;   // 4 fine units a frame
    state.ship_vy = -2816;  // -11
    state.rocks[0] = live_rock(8190, 6140, 5, 7, 2);
    state.shots[0].life = 1;
    state.shots[0].vx = -20;
    state.shots[4].life = 2;
    state.shots[4].x = 5;
    state.shots[4].vx = -20;
    state.shots_in_flight = 2;

    // Positions wrap at 8192 in x and 6144 in y, and ship velocity moves it by vx>>8. For example,
    // 8190+4 wraps to 2, 10-11 wraps to 6143, and shot 4 at 5-20 wraps to 8177. Shot 0 ends on its
    // last frame, and the counter drops with it.
    move_objects(state);
    EXPECT_EQ(state.ship_x, 2);
    EXPECT_EQ(state.ship_y, 6143);
    EXPECT_EQ(state.rocks[0].x, 3);
    EXPECT_EQ(state.rocks[0].y, 3);
    EXPECT_EQ(state.shots[0].life, 0);
    EXPECT_EQ(state.shots[4].x, 8177);
    EXPECT_EQ(state.shots_in_flight, 1);
}

TEST(SyncRock, KeepsTheFinerModelPositionWhileItAgreesWithTheTrack) {
    struct sync_case {
        std::int32_t track_x;
        std::uint8_t model_locked, track_locked;
        std::int8_t track_life;
        bool taken;
    };
    // The track's position, velocity and locked flag are copied only when it is in another display
    // unit, has just become locked while the model has not, or has turned into an explosion.
    // Otherwise the model's finer 1001 is kept.
    const sync_case cases[] = {
        {1000, 1, 1, 100, false},  // same display unit as the model's 1001
        {1008, 1, 1, 100, true},   // the next display unit
        {1000, 0, 1, 100, true},   // the track has just fixed its velocity
        {1000, 0, 0, 100, false},
        {1000, 1, 1, 30, true},    // the track became an explosion
    };
    for (const auto& c : cases) {
        rock_slot model = live_rock(1001, 500, 12, 0, 2);
        model.locked = c.model_locked;
        track source{};
        source.x = c.track_x;
        source.y = 500;
        source.vx = 11;
        source.life = c.track_life;
        source.x_grain = 1;
        source.y_grain = 8;
        source.size_class = 2;
        source.locked = c.track_locked;
        sync_rock(source, model);
        EXPECT_EQ(model.x, c.taken ? c.track_x : 1001) << "track x " << c.track_x;
        EXPECT_EQ(model.vx, c.taken ? 11 : 12) << "track x " << c.track_x;
        EXPECT_EQ(model.locked, c.taken ? c.track_locked : c.model_locked);
    }
}

TEST(SyncShots, OwnShotsStayWhileSeenAndTheRestAreTheIntrudersWithMeasuredVelocity) {
    world_model world;
    game_state state;
    state.shots[2].life = 50;  // seen in the same display unit
    state.shots[2].x = 1003;
    state.shots[2].y = 2005;
    state.shots[3].life = 50;  // not seen any more
    state.shots[3].x = 4000;
    state.shots[3].y = 4000;
    world.shots[0] = {1000, 2000, 1};
    world.shots[1] = {3000, 500, 1};
    // The own shot in slot 2 survives because a sighting falls in its display unit. Slot 3, which
    // has no sighting, is cleared. The unmatched sighting becomes an intruder shot in slot 0 with
    // life 73 and zero velocity, and the count includes only the surviving own shot.
    sync_shots(state, world);

    EXPECT_EQ(state.shots[2].life, 50);
    EXPECT_EQ(state.shots[2].x, 1003);
    EXPECT_EQ(state.shots[3].life, 0);
    EXPECT_EQ(state.shots[0].life, 73);
    EXPECT_EQ(state.shots[0].x, 3000);
    EXPECT_EQ(state.shots[0].vx, 0);
    EXPECT_EQ(state.shots_in_flight, 1);

    // The intruder's shot followed across the right edge, truncating the mean velocity.
    world.shots = {};
    state = game_state{};
    // The mean is taken from the first sighting, across the wrap. From 8150 to 30 is 30+8192-8150
    // = 72 in one frame. At 100 it is 142 over two frames, giving 71, and vy 41/2 truncates to 20.
    const std::int32_t sightings[][4] = {
        // x, y, then the velocity measured so far
        {8150, 500, 0, 0},
        {30, 520, 72, 20},
        {100, 541, 71, 20},
    };
    for (const auto& s : sightings) {
        world.shots[3] = {s[0], s[1], 1};
        sync_shots(state, world);
        EXPECT_EQ(state.shots[0].x, s[0]);
        EXPECT_EQ(state.shots[0].vx, s[2]) << "at x " << s[0];
        EXPECT_EQ(state.shots[0].vy, s[3]) << "at x " << s[0];
        EXPECT_EQ(state.shots[0].start_x, 8150);
    }
    // seen counts the frames elapsed since the first sighting, not the number of sightings, and
    // each sighting is matched back to slot 0, leaving slot 1 empty.
    EXPECT_EQ(state.shots[0].seen, 2);
    EXPECT_EQ(state.shots[1].life, 0);

    // Two frames lost between the sightings: the mean is taken over the three that elapsed.
    world.shots = {};
    state = game_state{};
    world.frames_advanced = 1;
    world.shots[0] = {1000, 500, 1};
    sync_shots(state, world);
    world.frames_advanced = 3;
    world.shots[0] = {1150, 530, 1};
    sync_shots(state, world);
    EXPECT_EQ(state.shots[0].seen, 3);
    // With frames_advanced 3, the movement of 150 and 30 is divided by 3.
    EXPECT_EQ(state.shots[0].vx, 50);
    EXPECT_EQ(state.shots[0].vy, 10);
}

// The first elapsed frame ran the command the frame taken in before echoed (the ping just
// before this echo on a clean network); any further ones, after lost frames, the command this
// frame echoes.
TEST(SyncFromWorld, StepsTheElapsedFramesUnderTheCommandsTheServerRan) {
    struct elapsed_case {
        std::int8_t frames_advanced;
        std::uint8_t ping_echo;
        std::uint8_t buffer_select;
        std::uint8_t fire_held;  // after the last step
    };
    // Every key_history entry is fire except the one at ping_echo, which is left. With three
    // frames, the first runs fire and the next two run left, which releases fire and clears
    // fire_held. The cast wraps an echo of 0 to index 255.
    const elapsed_case cases[] = {{1, 0, 1, 1}, {3, 40, 0, 0}, {0, 40, 1, 0}, {-66, 40, 0, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "frames " << int{c.frames_advanced});
        world_model world;
        world.frames_advanced = c.frames_advanced;
        world.snapshot.ping_echo = c.ping_echo;
        world.snapshot.buffer_select = c.buffer_select;
        world.snapshot.key_history.fill(key_fire);
        world.snapshot.key_history[static_cast<std::uint8_t>(c.ping_echo - 1)] = key_fire;
        world.snapshot.key_history[c.ping_echo] = key_left;
        world.ship.tracked = 1;
        world.ship.heading_min = 77;
        world.ship.x = 1234;

        game_state state = ship_state(0, 0, 0);
        state.random_pos = 100;
        state.frame_phase = 9;
        // After stepping, the ship's heading and position are taken from the world, and
        // frame_phase is set to buffer_select.
        sync_from_world(world, state);

        const std::int32_t steps = c.frames_advanced > 0 ? c.frames_advanced : 0;
        // Each stepped frame advances random_pos by one. Zero or negative frames_advanced steps
        // nothing.
        EXPECT_EQ(state.random_pos, 100 + steps);
        EXPECT_EQ(state.fire_held, c.fire_held);
        EXPECT_EQ(state.ship_heading, 77);
        EXPECT_EQ(state.ship_x, 1234);
        EXPECT_EQ(state.frame_phase, c.buffer_select);
    }
}

TEST(PredictShot, TellsTheFrameAndTargetOfTheFirstHitWithinSixtyOneFrames) {
    // Ship at (1000, 3000) heading 0 at rest: the shot is tested at x = 1157 + 63k in
    // step k, and a large rock at its right holds it once the shot is 265 units short.
    struct prediction_case {
        std::int32_t rock_x;
        std::optional<shot_prediction> expected;
    };
    // The expected values give the frame count and then the target slot. The rock at 5202 is still
    // reported at frame 61, but one 65 units further is not, so 61 frames is the limit.
    const prediction_case cases[] = {
        {2000, shot_prediction{11, 4}},
        {5202, shot_prediction{61, 4}},
        {5267, std::nullopt},  // would be hit in the 62nd frame
    };
    for (const auto& c : cases) {
        game_state state = ship_state(1000, 3000, 0);
        state.rocks[4] = live_rock(c.rock_x, 3000, 0, 0, 2);
        EXPECT_EQ(predict_shot(state), c.expected) << "rock at " << c.rock_x;
    }

    game_state intruder = ship_state(1000, 3000, 0);
    intruder.intruder_visible = 1;
    intruder.intruder_x = 2000;
    intruder.intruder_y = 3000;
    intruder.rocks[4] = live_rock(2400, 3000, 0, 0, 2);  // behind it
    // The intruder, placed ahead of the rock, is reached first and reported as intruder_target at
    // frame 14.
    EXPECT_EQ(predict_shot(intruder), (shot_prediction{14, intruder_target}));
}

TEST(PredictShot, NoResultWhileAShotCannotBeFired) {
    game_state base = ship_state(1000, 3000, 0);
    base.rocks[0] = live_rock(2000, 3000, 0, 0, 2);
    // The base state must give a hit, so each copy's empty result comes only from its one change.
    ASSERT_TRUE(predict_shot(base).has_value());

    game_state held = base;
    held.fire_held = 1;
    game_state four_out = base;
    four_out.shots_in_flight = 4;
    game_state no_ship = base;
    no_ship.ship_present = 0;
    game_state missing = base;
    // Heading 64 fires along y, away from the rock on the x axis, so no hit is found.
    missing.ship_heading = 64;
    for (const game_state* state : {&held, &four_out, &no_ship, &missing}) {
        EXPECT_FALSE(predict_shot(*state).has_value());
    }
}

}  // namespace
}  // namespace quorvane
