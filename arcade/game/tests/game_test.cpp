/*
 * Plays whole games through the game object and checks what each frame leaves behind. Each test
 * builds a game from a seed and sometimes edits its world or statistics through the mutable
 * accessors. It then runs frames with button masks and checks the world, the statistics, the ships
 * left and sometimes the display list drawn into a byte array. The ShipLife and Intruder fixtures
 * keep a still rock in slot 20 so the field is never empty. Random use is checked by how far
 * random_pos moved, counted across the wrap by random_steps.
 */
#include "arcade/game/game.hpp"

#include <gtest/gtest.h>

#include "arcade/game/display.hpp"
#include "arcade/game/rules.hpp"
#include "button_patterns.hpp"

namespace arcade {
namespace {

// The position a new game gives its ship, in fine units; the respawn test also measures its rock
// clearance from here.
constexpr std::int32_t start_x = 4192, start_y = 3168;

// Steps taken from one random position to another, assuming less than one full period passed: from
// = random_period - 2 and to = 1 give 1 - (random_period - 2) + random_period = 3.
std::int32_t random_steps(std::int32_t from, std::int32_t to) {
    return to >= from ? to - from : to - from + random_period;
}

// Only the range of the starting random position is checked, since its value comes from the seed.
TEST(Game, NewGameHasItsShipAtTheStartAndNothingElse) {
    game g(1);
    const world& w = g.state();
    EXPECT_TRUE(w.ship.present);
    EXPECT_EQ(w.ship.x, start_x);
    EXPECT_EQ(w.ship.y, start_y);
    EXPECT_EQ(w.ship.heading, 0);
    EXPECT_EQ(w.ship.vx, 0);
    EXPECT_EQ(w.ship.vy, 0);
    EXPECT_EQ(g.ships_left(), 3);
    EXPECT_FALSE(g.over());
    for (const rock_slot& rock : w.rocks) EXPECT_EQ(rock.life, 0);
    EXPECT_GE(w.random_pos, 0);
    EXPECT_LT(w.random_pos, random_period);
}

// The frame index is streamed into each assertion so a divergence names its frame.
TEST(Game, SameSeedSameGameOtherSeedOtherGame) {
    game a(42), b(42), c(43);
    EXPECT_NE(a.state().random_pos, c.state().random_pos);
    std::array<std::uint8_t, vector_ram_size> list_a{}, list_b{};
    for (std::int64_t f = 0; f < 3000; ++f) {
        a.run_frame(busy_buttons(f));
        b.run_frame(busy_buttons(f));
        ASSERT_EQ(a.state(), b.state()) << f;
        a.draw(list_a);
        b.draw(list_b);
        ASSERT_EQ(list_a, list_b) << f;
    }
    EXPECT_EQ(a.statistics(), b.statistics());
    // Makes sure the button pattern really fired, so the comparison covered shots too.
    EXPECT_GT(a.statistics().shots_fired, 0);
}

TEST(Game, FramesAlternateAndOnlyFirstBufferFramesChangeTheSpeed) {
    game g(5);
    std::array<std::uint8_t, vector_ram_size> list{};
    // Thrust adds 254 only in first-buffer frames (f = 0, 2, 4), so vx holds still on the others.
    const std::int32_t expected_vx[] = {254, 254, 508, 508, 762};
    for (int f = 0; f < 5; ++f) {
        g.run_frame(button_thrust);
        g.draw(list);
        const bool first_buffer = f % 2 == 0;
        // frame_phase is true after a first-buffer frame, which is every even frame from the
        // start.
        EXPECT_EQ(g.state().frame_phase, first_buffer);
        // The first display word is read little-endian from bytes 0 and 1, and its value tells
        // which buffer was drawn.
        EXPECT_EQ(list[0] | list[1] << 8, first_buffer ? 0xE001 : 0xE201);
        EXPECT_EQ(g.state().ship.vx, expected_vx[f]) << f;
    }
    // The turn runs in every frame, the friction only in first-buffer frames.
    g.run_frame(button_right);  // second buffer
    // Right turns take 3 per frame, so heading 0 wraps to 253.
    EXPECT_EQ(g.state().ship.heading, 253);
    EXPECT_EQ(g.state().ship.vx, 762);
    g.run_frame(button_right);
    EXPECT_EQ(g.state().ship.heading, 250);
    // Friction on 762: 762 >> 8 = 2, so 762 - 4 - 1 = 757.
    EXPECT_EQ(g.state().ship.vx, 762 - 2 * (762 >> 8) - 1);
}

TEST(Game, HeldFireShootsOnce) {
    game g(9);
    for (int f = 0; f < 5; ++f) g.run_frame(button_fire);
    EXPECT_EQ(g.statistics().shots_fired, 1);
    g.run_frame(0);
    g.run_frame(button_fire);
    EXPECT_EQ(g.statistics().shots_fired, 2);
    // The first shot still holds the first ship slot, so the second lands in the next one, slot 3.
    EXPECT_NE(g.state().shots[3].life, 0);
}

// A wave comes after 90 frames of an empty field, from the bytes after the frame's own, and is
// first shown one step in from its edges.
TEST(Game, WavesAfterNinetyEmptyFrames) {
    game g(77);
    const std::int32_t start = g.state().random_pos;
    // Frames 1 to 89 must leave the field empty.
    for (int f = 1; f < 90; ++f) {
        g.run_frame(0);
        EXPECT_EQ(g.state().rocks[0].life, 0) << f;
    }
    g.run_frame(0);
    world expected;
    // Each of the 90 frames took one byte, so the wave's bytes start 90 past the start, wrapped by
    // the period.
    expected.random_pos = (start + 90) % random_period;
    spawn_wave(expected, 4);
    for (std::size_t k = 0; k < 4; ++k) {
        rock_slot rock = expected.rocks[k];
        // A rock spawned at x = 0 with vx = -6 would show at wrap_x(-6) = 8186.
        rock.x = wrap_x(rock.x + rock.vx);
        rock.y = wrap_y(rock.y + rock.vy);
        EXPECT_EQ(g.state().rocks[k], rock) << k;
    }
    EXPECT_EQ(g.state().rocks[4].life, 0);
    // spawn_wave advanced expected.random_pos by 7 bytes a rock, so this checks the frame took
    // nothing beyond its own byte and the wave's 28.
    EXPECT_EQ(g.state().random_pos, expected.random_pos);
    EXPECT_EQ(g.statistics().waves, 1);

    // Clear the field: the next wave has six rocks, 90 frames after the last slot is free.
    for (rock_slot& rock : g.mutable_state().rocks) rock.life = 0;
    // Keeps the intruder from showing up and taking random bytes while the field is being
    // refilled.
    g.mutable_state().intruder.next_timer = 100000;
    for (int f = 1; f < 90; ++f) g.run_frame(0);
    EXPECT_EQ(g.state().rocks[0].life, 0);
    g.run_frame(0);
    // The second wave has six rocks in slots 0 to 5.
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(g.state().rocks[k].life, rock_alive) << k;
    EXPECT_EQ(g.state().rocks[6].life, 0);
}

class ShipLife : public ::testing::Test {
protected:
    ShipLife() : g(3) {
        world& w = g.mutable_state();
        // A still rock far from the start keeps waves and the intruder away.
        w.rocks[20] = {100, 100, 0, 0, rock_alive, 0, 0};
        w.intruder.next_timer = 100000;
    }
    // Places a still, live rock of the given size class in slot 0, dx fine units right of the ship
    // on its row, with kind index 1.
    void put_rock_on_ship(std::uint8_t size_class, std::int32_t dx) {
        world& w = g.mutable_state();
        w.rocks[0] = {w.ship.x + dx, w.ship.y, 0, 0, rock_alive, 1, size_class};
    }
    game g;
};

TEST_F(ShipLife, RockCollisionDestroysShipSplitsRockAndScores) {
    put_rock_on_ship(2, 360);  // large rock: octagon 132 + 48, and 360 / 2 = 180 is on its edge
    g.run_frame(0);
    const world& w = g.state();
    EXPECT_FALSE(w.ship.present);
    EXPECT_EQ(w.ship.wreck_age, 1);
    EXPECT_EQ(g.ships_left(), 2);
    EXPECT_EQ(g.statistics().ships_lost, 1);
    // A large rock is worth 20 points even when the ship, not a shot, breaks it.
    EXPECT_EQ(g.statistics().score, 20);
    // The hit's countdown has already run once in the same frame.
    EXPECT_EQ(w.rocks[0].life, rock_hit_life - 1);
    // The two medium fragments fill the first free slots after the rock.
    EXPECT_EQ(w.rocks[1].size_class, 1);
    EXPECT_EQ(w.rocks[2].size_class, 1);
}

TEST_F(ShipLife, RockJustOutsideMisses) {
    // 362 halves to 181, one past the octagon's edge at 180.
    put_rock_on_ship(2, 362);
    g.run_frame(0);
    EXPECT_TRUE(g.state().ship.present);
}

// The new ship keeps the lost one's heading and the low byte of each velocity component: a
// viewer that saw the loss restarts its estimate so, and finds the ship where it expects it.
TEST_F(ShipLife, NewShipAfterOneHundredTwentyFramesOnceTheStartIsClear) {
    g.mutable_statistics().ship_back_frame = 0;  // the lost ship had been away
    g.mutable_state().ship.heading = 77;
    // Low bytes to carry over: -1 gives 255 and 300 gives 300 - 256 = 44.
    g.mutable_state().ship.vx = -1;
    g.mutable_state().ship.vy = 300;
    put_rock_on_ship(0, 0);
    // These buttons are pressed in the frame of the loss, so neither the turn nor the thrust
    // reaches the ship.
    g.run_frame(button_thrust | button_left);  // the loss comes first in the frame
    ASSERT_FALSE(g.state().ship.present);
    world& w = g.mutable_state();
    w.rocks[5] = {start_x + 1000, start_y - 1000, 0, 0, rock_alive, 0, 0};  // just inside the clearance
    // For 120 frames after the loss the ship stays away whatever the field holds.
    for (int f = 1; f <= 120; ++f) {
        g.run_frame(0);
        ASSERT_FALSE(g.state().ship.present) << f;
    }
    g.run_frame(0);
    EXPECT_FALSE(g.state().ship.present);  // waits for the rock
    // 24 units further out is enough to clear the start.
    w.rocks[5].x = start_x + 1024;
    g.run_frame(0);
    const ship_state& ship = g.state().ship;
    EXPECT_TRUE(ship.present);
    EXPECT_EQ(ship.x, start_x);
    EXPECT_EQ(ship.y, start_y);
    EXPECT_EQ(ship.heading, 77);
    EXPECT_EQ(ship.vx, 255);
    EXPECT_EQ(ship.vy, 44);
    EXPECT_EQ(ship.wreck_age, -1);
    EXPECT_EQ(g.statistics().ship_back_frame, -1);  // the new ship has not
}

TEST_F(ShipLife, AnyShotDestroysTheShipItsOwnIncluded) {
    for (const std::size_t slot : {std::size_t{0}, std::size_t{4}}) {
        game fresh = g;
        world& w = fresh.mutable_state();
        // The shot sits 96 left and 20 up of the ship; halving gives a = 48 and b = 10.
        w.shots[slot] = {w.ship.x - 96, w.ship.y + 20, 0, 0, 30};  // a = 48, b = 10: inside
        fresh.run_frame(0);
        EXPECT_FALSE(fresh.state().ship.present) << slot;
        // The shot that hits the ship is spent with it.
        EXPECT_EQ(fresh.state().shots[slot].life, 0);
    }
    world& w = g.mutable_state();
    // 98 halves to 49, one past the ship's reach.
    w.shots[1] = {w.ship.x - 98, w.ship.y, 0, 0, 30};  // a = 49: outside
    g.run_frame(0);
    EXPECT_TRUE(g.state().ship.present);
}

TEST_F(ShipLife, GameOverAfterTheLastShip) {
    for (int lost = 1; lost <= 3; ++lost) {
        ASSERT_TRUE(g.state().ship.present);
        put_rock_on_ship(0, 0);
        g.run_frame(0);
        EXPECT_EQ(g.ships_left(), 3 - lost);
        // Waits up to 125 frames for the new ship, 120 plus a margin; after the last loss none
        // comes, so the loop runs out.
        for (int f = 0; f < 125 && !g.state().ship.present; ++f) g.run_frame(0);
    }
    EXPECT_TRUE(g.over());
    EXPECT_FALSE(g.state().ship.present);
    EXPECT_EQ(g.statistics().ships_lost, 3);
}

TEST_F(ShipLife, ExtraShipAtTenThousand) {
    g.mutable_statistics().score = 9990;
    world& w = g.mutable_state();
    // A large rock with a ship shot, in slot 2, already on it.
    w.rocks[0] = {200, 5000, 0, 0, rock_alive, 0, 2};
    w.shots[2] = {200, 5000, 0, 0, 10};
    g.run_frame(0);
    // 9990 + 20 = 10010 crosses 10000, which earns the fourth ship.
    EXPECT_EQ(g.statistics().score, 10010);
    EXPECT_EQ(g.ships_left(), 4);
    EXPECT_EQ(g.statistics().hits, 1);
}

TEST_F(ShipLife, HyperspaceForFortyFramesToARandomPlace) {
    EXPECT_EQ(g.statistics().ship_back_frame, -1);
    // The first frame of the press jumps; the ship is gone until the 41st frame.
    g.run_frame(button_hyperspace);
    EXPECT_FALSE(g.state().ship.present);
    for (int f = 2; f <= 40; ++f) {
        g.run_frame(button_hyperspace);  // held: no second jump
        ASSERT_FALSE(g.state().ship.present) << f;
    }
    const std::int32_t before = g.state().random_pos;
    // The 41st frame brings the ship back.
    g.run_frame(button_hyperspace);
    const world& w = g.state();
    ASSERT_TRUE(w.ship.present);
    EXPECT_EQ(g.statistics().ship_back_frame, g.statistics().frames);  // the report counts from here
    // Reads the sequence at any position, wrapping by the period.
    const auto byte_at = [](std::int32_t i) { return random_sequence[static_cast<std::size_t>(i % random_period)]; };
    // The frame's own byte is at before; the return takes the next two. x is the first byte times
    // 32, up to 255 * 32. y is the second byte mod 192 times 32, so it stays below 192 * 32 =
    // 6144.
    EXPECT_EQ(w.ship.x, byte_at(before + 1) << 5);
    EXPECT_EQ(w.ship.y, (byte_at(before + 2) % 192) << 5);
    EXPECT_EQ(random_steps(before, w.random_pos), 3);
    // The key is still held from the jump, so the ship stays; only a fresh press after the release
    // at the next frame jumps again.
    g.run_frame(button_hyperspace);
    EXPECT_TRUE(g.state().ship.present);
    g.run_frame(0);
    g.run_frame(button_hyperspace);
    EXPECT_FALSE(g.state().ship.present);
    // A jump costs no ship.
    EXPECT_EQ(g.ships_left(), 3);
}

class Intruder : public ::testing::Test {
protected:
    Intruder() : g(11) {
        world& w = g.mutable_state();
        w.rocks[20] = {100, 100, 0, 0, rock_alive, 0, 0};
    }
    game g;
};

TEST_F(Intruder, AppearsAtAnEdgeWhenItsTimeComesWhileRocksAreOut) {
    // With a timer of 2 the intruder appears in the second frame, not the first.
    g.mutable_state().intruder.next_timer = 2;
    g.run_frame(0);
    EXPECT_FALSE(g.state().intruder.present);
    const std::int32_t before = g.state().random_pos;
    g.run_frame(0);
    const intruder_state& intruder = g.state().intruder;
    ASSERT_TRUE(intruder.present);
    // It enters at the left edge moving right at 16, or at the right edge moving left.
    EXPECT_TRUE((intruder.x == 0 && intruder.vx == 16) || (intruder.x == 8191 && intruder.vx == -16));
    EXPECT_EQ(intruder.vy, 0);
    EXPECT_GE(intruder.next_timer, 400);
    EXPECT_LE(intruder.next_timer, 1000);
    // One byte for the frame and three more for the intruder's arrival.
    EXPECT_EQ(random_steps(before, g.state().random_pos), 1 + 3);
    EXPECT_EQ(g.statistics().intruders, 1);
    EXPECT_EQ(g.statistics().intruders_shot, 0);
}

TEST_F(Intruder, CountedAsShotOnlyWhenTheShipsOwnShotDestroysIt) {
    for (const std::size_t slot : {std::size_t{0}, first_ship_shot}) {
        // A fresh game, not a copy of the fixture, so the fixture's rock is set again here.
        game fresh(11);
        world& w = fresh.mutable_state();
        w.rocks[20] = {100, 100, 0, 0, rock_alive, 0, 0};
        w.intruder.present = true;
        w.intruder.x = 3000;
        w.intruder.y = 3000;
        w.shots[slot] = {3000, 3000, 0, 0, 9};
        fresh.run_frame(0);
        EXPECT_FALSE(fresh.state().intruder.present) << slot;
        // Slot 0 belongs to the intruder's own shots, so only first_ship_shot counts.
        EXPECT_EQ(fresh.statistics().intruders_shot, slot == first_ship_shot ? 1 : 0) << slot;
    }
}

TEST_F(Intruder, NoneWithoutRocks) {
    g.mutable_state().rocks[20].life = 0;
    g.mutable_state().intruder.next_timer = 1;
    for (int f = 0; f < 80; ++f) {
        g.run_frame(0);
        EXPECT_FALSE(g.state().intruder.present);
    }
}

TEST_F(Intruder, OnlySmallOnesAboveTenThousand) {
    // Sixty-four starting positions give the size choice different random bytes.
    for (std::int32_t pos = 0; pos < 64; ++pos) {
        game fresh = g;
        fresh.mutable_statistics().score = 10000;
        fresh.mutable_state().random_pos = pos;
        fresh.mutable_state().intruder.next_timer = 1;
        fresh.run_frame(0);
        ASSERT_TRUE(fresh.state().intruder.present);
        EXPECT_FALSE(fresh.state().intruder.large);
    }
}

// Shots leave the intruder from outside its own octagon and never come back to it on the way.
TEST_F(Intruder, NeverHitByItsOwnShots) {
    // Every third random position varies the direction of the intruder's shots.
    for (std::int32_t pos = 0; pos < 200; pos += 3) {
        for (const bool large : {true, false}) {
            game fresh = g;
            world& w = fresh.mutable_state();
            w.random_pos = pos;
            w.ship.present = false;
            // The ship stays away for the whole run, so the intruder meets nothing but its own
            // shots and the still rock.
            w.ship.respawn_timer = 100000;
            w.intruder = {};
            w.intruder.present = true;
            w.intruder.large = large;
            w.intruder.x = 2000;
            w.intruder.y = 3000;
            w.intruder.vx = 16;
            w.intruder.vy = -16;
            // Age 31 makes it fire in the very next frame, which the assertion below relies on.
            w.intruder.age = 31;
            w.intruder.next_timer = 500;
            fresh.run_frame(0);
            ASSERT_NE(fresh.state().shots[0].life, 0);
            // Sixty frames cover its second shot as well.
            for (int f = 0; f < 60; ++f) fresh.run_frame(0);
            EXPECT_TRUE(fresh.state().intruder.present) << pos << " " << large;
            EXPECT_NE(fresh.state().shots[1].life, 0);  // its second shot, 32 frames later
        }
    }
}

TEST_F(Intruder, SmallOneAimsAtTheShip) {
    world& w = g.mutable_state();
    w.intruder = {};
    w.intruder.present = true;
    w.intruder.x = 1000;
    w.intruder.y = 4000;
    w.intruder.vx = 16;
    w.intruder.age = 31;
    w.intruder.next_timer = 500;
    // Only the frame's own byte may be taken, which the last assertion checks.
    const std::int32_t before = w.random_pos;
    g.run_frame(0);
    const shot_slot& shot = g.state().shots[0];
    ASSERT_NE(shot.life, 0);
    // The ship is at (4192, 3168): to the right and a little down.
    EXPECT_GT(shot.vx, 50);
    EXPECT_LT(shot.vy, 0);
    EXPECT_GT(shot.vy, -30);
    EXPECT_EQ(random_steps(before, g.state().random_pos), 1);  // aiming takes no random byte
}

TEST_F(Intruder, ShipShotScoresAndLeavesAnExplosion) {
    world& w = g.mutable_state();
    w.intruder = {};
    w.intruder.present = true;
    w.intruder.large = true;
    w.intruder.x = 6000;
    w.intruder.y = 1000;
    w.intruder.vx = -16;
    w.intruder.next_timer = 500;
    // A ship shot 100 units right of a large intruder.
    w.shots[5] = {6100, 1000, 0, 0, 20};
    g.run_frame(0);
    EXPECT_FALSE(g.state().intruder.present);
    // A large intruder is worth 200 points.
    EXPECT_EQ(g.statistics().score, 200);
    // The explosion counts down from intruder_explosion_frames and has already run once this
    // frame.
    EXPECT_EQ(g.state().intruder.explosion, intruder_explosion_frames - 1);
    std::array<std::uint8_t, vector_ram_size> list{};
    g.draw(list);
    // After the jump: the explosion at the intruder's place and scale.
    const auto word = [&](std::size_t i) { return list[2 * i] | list[2 * i + 1] << 8; };
    // Words 1 and 2 form one position instruction as read_list decodes opcode 0xA. y = (1000 >> 3)
    // + 128 = 253, x = 6000 >> 3 = 750, and the top nibble 0xF of the second word is the scale.
    EXPECT_EQ(word(1), 0xA000 | ((1000 >> 3) + 128));
    EXPECT_EQ(word(2), 0xF000 | (6000 >> 3));
    // Word 3 calls the first explosion picture.
    EXPECT_EQ(word(3), 0xC000 | explosion_address[0]);
}

TEST_F(Intruder, MeetingTheShipDestroysBoth) {
    world& w = g.mutable_state();
    w.intruder = {};
    w.intruder.present = true;
    w.intruder.x = w.ship.x + 230;  // large: 72 + 48, and 230 / 2 = 115 is inside
    w.intruder.y = w.ship.y;
    w.intruder.large = true;
    w.intruder.vx = -16;
    w.intruder.next_timer = 500;
    g.run_frame(0);
    EXPECT_FALSE(g.state().ship.present);
    EXPECT_FALSE(g.state().intruder.present);
    EXPECT_GT(g.state().intruder.explosion, 0);
    // Colliding with the ship still earns the intruder's 200 points.
    EXPECT_EQ(g.statistics().score, 200);
    EXPECT_EQ(g.ships_left(), 2);
}

TEST_F(Intruder, RockThatTouchesItDestroysIt) {
    world& w = g.mutable_state();
    w.intruder = {};
    w.intruder.present = true;
    w.intruder.x = 3000;
    w.intruder.y = 3000;
    w.intruder.vx = 16;
    w.intruder.next_timer = 500;
    // A medium rock 100 units to the right of the small intruder.
    w.rocks[7] = {3100, 3000, 6, 6, rock_alive, 0, 1};
    g.run_frame(0);
    EXPECT_FALSE(g.state().intruder.present);
    EXPECT_GT(g.state().intruder.explosion, 0);
    EXPECT_EQ(g.state().rocks[7].life, rock_hit_life - 1);
    // A rock destroying the intruder earns nothing.
    EXPECT_EQ(g.statistics().score, 0);
}

// Random bytes go one a frame, seven a wave rock, six a fragment and two a return from
// hyperspace; anything more only in frames that show the intruder, so that a viewer who stops
// counting while it is visible stays right.
TEST(Game, RandomBytesBeyondTheRulesOnlyWhileTheIntruderIsShown) {
    game g(2024);
    int intruder_frames = 0;
    for (std::int64_t f = 0; f < 20000; ++f) {
        // A copy, so the state before the frame can be compared after it.
        const world before = g.state();
        g.run_frame(busy_buttons(f));
        const world& after = g.state();
        std::int32_t expected = 1;
        for (std::size_t r = 0; r < after.rocks.size(); ++r) {
            // Only slots that came alive this frame cost bytes: seven for a wave rock, which is
            // large, six for a fragment.
            if (before.rocks[r].life != 0 || after.rocks[r].life == 0) continue;
            expected += after.rocks[r].size_class == 2 ? 7 : 6;
        }
        // A timer of 1 before the frame means the ship returns from hyperspace in it.
        if (before.ship.hyperspace_timer == 1) expected += 2;
        const std::int32_t taken = random_steps(before.random_pos, after.random_pos);
        if (after.intruder.present) {
            ++intruder_frames;
            // While the intruder is shown, the frame may take more than the rules count.
            EXPECT_GE(taken, expected) << f;
        } else {
            ASSERT_EQ(taken, expected) << f;
        }
    }
    // Makes sure the run covered many intruder frames and more than one wave.
    EXPECT_GT(intruder_frames, 500);
    EXPECT_GT(g.statistics().waves, 1);
}

}  // namespace
}  // namespace arcade
