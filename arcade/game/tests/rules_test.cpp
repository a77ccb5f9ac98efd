/*
 * Tests the rules functions one by one on a bare world value, with no game around it. They cover
 * the sine and direction tables, the random sequence, torus wrapping, hit distances and octagons,
 * rock splitting and waves, firing, thrust, turning, friction, the speed limit and motion. Most
 * expected values are traced by hand from the first bytes of random_sequence, which
 * RandomSequenceStartAndPeriod pins down. Each worked example below spells out the bytes it uses.
 */
#include "arcade/game/rules.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace arcade {
namespace {

TEST(Tables, SineCheckValues) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 3}, {16, 49}, {32, 90}, {48, 117},
                                         {60, 126}, {61, 127}, {64, 127}};
    // The table rises from 0 to 127, reaching 127 already at index 61 and keeping it up to 64.
    for (auto [index, value] : cases) EXPECT_EQ(quarter_sine[static_cast<std::size_t>(index)], value) << index;
}

TEST(Tables, DirectionVectors) {
    const std::pair<int, vector2> cases[] = {
        {0, {127, 0}}, {64, {0, 127}}, {128, {-127, 0}}, {192, {0, -127}},
        {32, {90, 90}}, {96, {-90, 90}}, {255, {127, -3}}};
    // A full turn is 256 steps: 64 points down the y axis and 32 gives the diagonal (90, 90); 255
    // is one step short of 0, giving (127, -3).
    for (auto [angle, expected] : cases) {
        EXPECT_EQ(direction_vector(static_cast<std::uint8_t>(angle)), expected) << angle;
    }
}

TEST(Tables, RandomSequenceStartAndPeriod) {
    const std::uint8_t first[] = {7, 15, 31, 63, 127, 255, 255, 255, 255, 255, 255, 255, 255, 254, 253, 250};
    for (std::size_t i = 0; i < std::size(first); ++i) EXPECT_EQ(random_sequence[i], first[i]) << i;
    // The last two bytes of the sequence, at indices 32765 and 32766.
    EXPECT_EQ(random_sequence[32765], 1);
    EXPECT_EQ(random_sequence[32766], 3);

    world w;
    w.random_pos = random_period - 1;
    // take_random_byte returns the byte at the current position, then advances. At the last
    // position it returns 3 and wraps to 0, so the next call gives 7.
    EXPECT_EQ(take_random_byte(w), 3);
    EXPECT_EQ(w.random_pos, 0);  // the sequence goes round
    EXPECT_EQ(take_random_byte(w), 7);
}

TEST(Torus, WrapAndDelta) {
    // The field is 8192 wide and 6144 high, and positions wrap into that range from either side.
    EXPECT_EQ(wrap_x(8192), 0);
    EXPECT_EQ(wrap_x(-1), 8191);
    EXPECT_EQ(wrap_y(6144), 0);
    EXPECT_EQ(wrap_y(-6145), 6143);
    // delta gives the short way round: 0 and 8191 are 1 apart across the edge.
    EXPECT_EQ(delta_x(0, 8191), 1);
    EXPECT_EQ(delta_y(0, 6143), 1);
    // A difference of exactly half the field comes out negative.
    EXPECT_EQ(delta_x(4096, 0), -4096);
    EXPECT_EQ(delta_y(3072, 0), -3072);
}

TEST(HitTests, HalfDistance) {
    const std::pair<int, int> cases[] = {{5, 2}, {-1, 0}, {-2, 0}, {-3, 1}, {-4, 1}, {0, 0}};
    // Positive distances halve downward. Negative ones give their magnitude less one, halved: -4
    // gives 3 / 2 = 1, and -2 gives 0.
    for (auto [d, h] : cases) EXPECT_EQ(half_distance(d), h) << d;
}

TEST(HitTests, LargeRockOctagon) {
    struct point_case {
        std::int32_t x, y;
        bool inside;
    };
    const point_case cases[] = {{736, 1000, true},  {734, 1000, false}, {1266, 1000, true},
                                {1268, 1000, false}, {804, 804, true},  {802, 802, false},
                                {1000, 1000, true}};
    for (const point_case& c : cases) {
        EXPECT_EQ(octagon_contains(1000, 1000, rock_radius(2), c.x, c.y), c.inside) << c.x << "," << c.y;
    }
    // Medium rocks and large intruders share the radius 72; small rocks and small intruders share
    // 42.
    EXPECT_EQ(rock_radius(1), 72);
    EXPECT_EQ(rock_radius(0), 42);
    EXPECT_EQ(intruder_radius(true), 72);
    EXPECT_EQ(intruder_radius(false), 42);
}

// The bytes at the start of the sequence: 0:7 1:15 5:255 13:254 15:250.
TEST(Rocks, JitterVelocityKeepsFragmentsWithinSixToThirtyOne) {
    struct jitter_case {
        std::int32_t position, v, expected;
    };
    const jitter_case cases[] = {
        {0, 0, 7},      // +7
        {5, 0, -6},     // -1, then at least 6 in size
        {1, 30, 31},    // +15, at most 31
        {15, -30, -31}, // -6
        {0, -3, 6},     // crosses zero: the new sign decides
        {5, 2, 6},
        {13, -10, -12}, // -2
    };
    // Each case starts from a fresh world at the given position, so each takes exactly one byte.
    for (const jitter_case& c : cases) {
        world w;
        w.random_pos = c.position;
        EXPECT_EQ(jitter_velocity(w, c.v), c.expected) << c.position << " " << c.v;
        EXPECT_EQ(w.random_pos, c.position + 1);
    }
}

TEST(Rocks, ShotSplitsLargeRockIntoTwoMediumFragments) {
    world w;
    w.random_pos = 0;
    w.rocks[0] = {1000, 1000, 10, -20, rock_alive, 2, 2};
    // Slot 2 is a ship shot, 10 right and 5 below the rock's centre.
    w.shots[2] = {1010, 995, 0, 0, 40};

    const hit_report report = resolve_hits(w);

    // A large rock is worth 20 points.
    EXPECT_EQ(report.points, 20);
    EXPECT_EQ(report.hits, 1);
    EXPECT_EQ(w.shots[2].life, 0);
    // The rock keeps its slot as an explosion for rock_hit_life frames.
    EXPECT_EQ(w.rocks[0].life, rock_hit_life);
    // First fragment: bytes 0..5 (7, 15, -, -, -, 255): outline 0, vx 10 + 15, vy -20 - 1;
    // its x is moved by (vx & 31) * 2 = 50.
    EXPECT_EQ(w.rocks[1], (rock_slot{1000 ^ 50, 1000, 25, -21, rock_alive, 0, 1}));
    // Second fragment: bytes 6..11 (all 255): outline 3, vx 10 - 1, vy -21; its y is moved by
    // (-21 & 31) * 2 = 22.
    EXPECT_EQ(w.rocks[2], (rock_slot{1000, 1000 ^ 22, 9, -21, rock_alive, 3, 1}));
    // Two fragments at six bytes each: 12.
    EXPECT_EQ(w.random_pos, 12);
}

TEST(Rocks, SmallRockMakesNoFragmentsAndFreesItsSlotAfterThirtyEightFrames) {
    world w;
    w.random_pos = 100;
    w.rocks[3] = {2000, 2000, 7, 7, rock_alive, 1, 0};
    w.shots[4] = {2000, 2000, 0, 0, 10};
    // A small rock is worth 100 points and takes no random bytes.
    EXPECT_EQ(resolve_hits(w).points, 100);
    EXPECT_EQ(w.random_pos, 100);
    for (std::size_t i = 0; i < w.rocks.size(); ++i) EXPECT_EQ(w.rocks[i].life, i == 3 ? rock_hit_life : 0);
    // move_objects counts the explosion down once a call, and the slot is free after rock_hit_life
    // calls.
    for (int frame = 0; frame < rock_hit_life; ++frame) {
        EXPECT_NE(w.rocks[3].life, 0);
        EXPECT_EQ(w.rocks[3].x, 2000);  // an explosion stays where the rock was hit
        move_objects(w);
    }
    EXPECT_EQ(w.rocks[3].life, 0);
}

TEST(Rocks, OnlyTheFirstFragmentWhenOneSlotIsFree) {
    world w;
    for (rock_slot& rock : w.rocks) rock = {100, 100, 6, 6, rock_alive, 0, 0};
    // Slot 26 is the only free slot.
    w.rocks[26].life = 0;
    w.rocks[5] = {4000, 3000, 6, 6, rock_alive, 0, 1};
    w.shots[0] = {4000, 3000, 0, 0, 5};
    const hit_report report = resolve_hits(w);
    EXPECT_EQ(report.points, 0);  // the intruder's shots score nothing
    EXPECT_EQ(w.rocks[26].life, rock_alive);
    EXPECT_EQ(w.rocks[26].size_class, 0);
    EXPECT_EQ(w.rocks[5].life, rock_hit_life);
    // One fragment takes six bytes; the second is never made, so no more are taken.
    EXPECT_EQ(w.random_pos, 6);
}

TEST(Rocks, ShotHitsIntruderBeforeAnyRock) {
    world w;
    w.intruder.present = true;
    w.intruder.large = false;
    w.intruder.x = 3000;
    w.intruder.y = 3000;
    // The large rock sits right under the intruder, but the shot 40 away hits the intruder only.
    w.rocks[0] = {3000, 3000, 6, 6, rock_alive, 0, 2};
    w.shots[3] = {3040, 3000, 0, 0, 9};
    const hit_report report = resolve_hits(w);
    EXPECT_TRUE(report.intruder_destroyed);
    // A small intruder is worth 1000 points.
    EXPECT_EQ(report.points, 1000);
    EXPECT_FALSE(w.intruder.present);
    EXPECT_EQ(w.rocks[0].life, rock_alive);
}

TEST(Waves, SizesGrowToEleven) {
    const std::pair<int, int> cases[] = {{1, 4}, {2, 6}, {3, 8}, {4, 10}, {5, 11}, {12, 11}};
    // Two more rocks per wave from 4, until the count stops at 11 from wave 5 on.
    for (auto [wave, rocks] : cases) EXPECT_EQ(wave_size(wave), rocks) << wave;
}

TEST(Waves, SevenBytesARock) {
    world w;
    w.random_pos = 0;
    spawn_wave(w, 4);
    // Seven bytes for each of four rocks: 28.
    EXPECT_EQ(w.random_pos, 28);
    // Bytes 0..6 = 7 15 31 63 127 255 255: outline 0, vx 15, vy -1 -> -6, edge x = 0 with
    // row 31 -> 31 & 23 = 23.
    EXPECT_EQ(w.rocks[0], (rock_slot{0, 23 << 8, 15, -6, rock_alive, 0, 2}));
    // Bytes 7..13 = 255 x 6, 254: outline 3, vx -6, vy -6, edge y = 0 with column 31.
    EXPECT_EQ(w.rocks[1], (rock_slot{31 << 8, 0, -6, -6, rock_alive, 3, 2}));
    for (std::size_t k = 0; k < 4; ++k) {
        const rock_slot& rock = w.rocks[k];
        const std::uint8_t edge = random_sequence[7 * k + 6];
        // The kind index is bits 3 and 4 of the rock's first byte. Bit 0 of its seventh byte puts
        // it on the x = 0 edge, or else on the y = 0 edge.
        EXPECT_EQ(rock.kind_index, (random_sequence[7 * k] >> 3) & 3) << k;
        EXPECT_EQ(rock.x == 0, (edge & 1) != 0) << k;
        EXPECT_TRUE(rock.x == 0 || rock.y == 0) << k;
        EXPECT_GE(std::abs(rock.vx), 6);
        EXPECT_LE(std::abs(rock.vx), 31);
        EXPECT_GE(std::abs(rock.vy), 6);
        EXPECT_LE(std::abs(rock.vy), 31);
    }
    EXPECT_EQ(w.rocks[4].life, 0);
}

class ShipRules : public ::testing::Test {
protected:
    ShipRules() {
        w.ship.present = true;
        w.ship.x = 4192;
        w.ship.y = 3168;
    }
    world w;
};

TEST_F(ShipRules, ShotStartAndVelocity) {
    struct fire_case {
        std::uint8_t heading;
        std::int32_t ship_vx, ship_vy;
        shot_slot expected;
    };
    const fire_case cases[] = {
        {0, 0, 0, {4192 + 94, 3168, 63, 0, shot_life}},
        {64, 0, 0, {4192, 3168 + 94, 0, 63, shot_life}},
        {0, 16383, 0, {4192 + 94, 3168, 111, 0, shot_life}},       // 63 + 63 clamped
        {128, -16383, 0, {4192 - 96, 3168, -111, 0, shot_life}},   // -64 - 64 clamped
    };
    for (const fire_case& c : cases) {
        world fresh = w;
        fresh.ship.heading = c.heading;
        fresh.ship.vx = c.ship_vx;
        fresh.ship.vy = c.ship_vy;
        // fire_shot returns the slot it used; 2 is the first ship slot.
        EXPECT_EQ(fire_shot(fresh, true), 2);
        EXPECT_EQ(fresh.shots[2], c.expected) << int{c.heading};
    }
}

TEST_F(ShipRules, FireKeyMustBeReleasedBetweenShots) {
    EXPECT_EQ(fire_shot(w, true), 2);
    EXPECT_EQ(fire_shot(w, true), -1);
    EXPECT_TRUE(w.ship.fire_held);
    // The release only clears the held flag, so the next press can fire.
    EXPECT_EQ(fire_shot(w, false), -1);  // the release itself fires nothing
    EXPECT_EQ(fire_shot(w, true), 3);
}

TEST_F(ShipRules, FourShotsAtMost) {
    for (int expected = 2; expected <= 5; ++expected) {
        EXPECT_EQ(fire_shot(w, true), expected);
        // Releasing by hand lets each call fire into the next slot, 2 to 5.
        w.ship.fire_held = false;
    }
    EXPECT_EQ(fire_shot(w, true), -1);
    // Slots 0 and 1 stay free, as ship shots never use them.
    EXPECT_EQ(w.shots[0].life, 0);
    EXPECT_EQ(w.shots[1].life, 0);
}

TEST_F(ShipRules, NoShotWithoutShip) {
    w.ship.present = false;
    EXPECT_EQ(fire_shot(w, true), -1);
}

TEST(ShipVelocity, Friction) {
    const std::pair<int, int> cases[] = {{256, 253}, {-256, -254}, {-1, 1}, {1, 0},
                                         {300, 297}, {-300, -296}, {0, 0}};
    // A positive v loses 2 * (v >> 8) + 1, and a negative v loses 2 * (v >> 8) with no extra 1. So
    // 300 becomes 300 - 2 - 1 = 297, -300 becomes -300 + 4 = -296, and -1 becomes -1 + 2 = 1.
    for (auto [v, expected] : cases) EXPECT_EQ(apply_friction(v), expected) << v;
}

TEST(ShipVelocity, SpeedLimit) {
    const std::pair<int, int> cases[] = {{16500, 16383}, {16384, 16383}, {16383, 16383},
                                         {-16384, -16384}, {-16385, -16383}};
    // -16384 passes unchanged, but anything past either bound comes back as 16383 in magnitude
    // with its sign.
    for (auto [v, expected] : cases) EXPECT_EQ(limit_ship_speed(v), expected) << v;
}

TEST_F(ShipRules, ThrustAlongHeadingAndTurns) {
    // Thrust at heading 0 adds 254, twice the cosine 127.
    update_ship_velocity(w, true);
    EXPECT_EQ(w.ship.vx, 254);
    EXPECT_EQ(w.ship.vy, 0);
    // Left adds 3 to the heading, right takes 3 off.
    turn_ship(w, button_left | button_right);  // left wins
    EXPECT_EQ(w.ship.heading, 3);
    turn_ship(w, button_right);
    turn_ship(w, button_right);
    EXPECT_EQ(w.ship.heading, 253);
    w.ship.heading = 64;
    update_ship_velocity(w, true);
    EXPECT_EQ(w.ship.vx, 254);  // no friction while thrusting, and cos 64 is 0
    EXPECT_EQ(w.ship.vy, 254);
}

TEST(Motion, ObjectsMoveAndWrap) {
    world w;
    w.rocks[0] = {8190, 10, 6, -20, rock_alive, 0, 2};
    w.shots[2] = {5, 6140, -10, 10, 2};
    w.ship = {};
    w.ship.present = true;
    w.ship.x = 100;
    w.ship.y = 100;
    w.ship.vx = -300;  // -2 fine units a frame (arithmetic shift)
    w.ship.vy = 255;   // 0
    move_objects(w);
    // 8190 + 6 = 8196 wraps to 4, and 10 - 20 = -10 wraps to 6134.
    EXPECT_EQ(w.rocks[0].x, 4);
    EXPECT_EQ(w.rocks[0].y, 6134);
    // 5 - 10 = -5 wraps to 8187, and 6140 + 10 = 6150 wraps to 6. The shot's life drops from 2 to
    // 1.
    EXPECT_EQ(w.shots[2].x, 8187);
    EXPECT_EQ(w.shots[2].y, 6);
    EXPECT_EQ(w.shots[2].life, 1);
    // The ship moves by its velocity shifted right by 8: -300 gives -2 and 255 gives 0.
    EXPECT_EQ(w.ship.x, 98);
    EXPECT_EQ(w.ship.y, 100);
    move_objects(w);
    EXPECT_EQ(w.shots[2].life, 0);
    const shot_slot spent = w.shots[2];
    move_objects(w);
    EXPECT_EQ(w.shots[2], spent);  // a free slot no longer moves
}

TEST(Motion, IntruderLeavesAtTheFarEdge) {
    world w;
    w.intruder.present = true;
    w.intruder.x = 8191 - 40;
    w.intruder.vx = 16;
    w.intruder.vy = -16;
    w.intruder.y = 8;
    // The intruder moves 16 a step from 8151: 8167, then 8183, then 8199, past the right edge,
    // where it leaves.
    move_objects(w);
    EXPECT_TRUE(w.intruder.present);
    EXPECT_EQ(w.intruder.y, 6136);  // wraps vertically
    move_objects(w);
    EXPECT_TRUE(w.intruder.present);
    move_objects(w);
    EXPECT_FALSE(w.intruder.present);
    // Leaving at the edge shows no explosion.
    EXPECT_EQ(w.intruder.explosion, 0);
}

}  // namespace
}  // namespace arcade
