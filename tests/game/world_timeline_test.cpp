#include "game/world_timeline.hpp"

#include <gtest/gtest.h>

#include <random>

#include "game/game_fixtures.hpp"
#include "game/hit_tests.hpp"
#include "game/simulation.hpp"

namespace quorvane {
namespace {

using testing::live_rock;
using testing::ship_state;

// A crowded field: rocks of every size drifting, the intruder crossing, and shots in flight
// in most slots, several of which hit rocks on the way (splitting them with a known random
// position), one of them in the same frame as a later slot's shot would.
game_state crowded_field() {
    game_state state = ship_state(4096, 3072, 0);
    state.ship_vx = 700;
    state.ship_vy = -300;
    for (std::int32_t k = 0; k < 14; ++k) {
        state.rocks[static_cast<std::size_t>(k)] =
            live_rock((300 + 1531 * k) % 8192, (500 + 977 * k) % 6144, (k % 7) * 5 - 15,
                      (k % 5) * 7 - 14, static_cast<std::uint8_t>(k % 3),
                      static_cast<std::uint8_t>(k & 3));
    }
    state.rocks[20].life = 12;  // an explosion counting down
    state.intruder_visible = 1;
    state.intruder_size_class = 1;
    state.intruder_x = 200;
    state.intruder_y = 4000;
    state.intruder_dx = 16;
    state.intruder_dy = -16;
    const auto shoot = [&](std::size_t slot, point at, point velocity, std::int32_t life) {
        shot_slot& shot = state.shots[slot];
        shot.x = at.x;
        shot.y = at.y;
        shot.vx = velocity.x;
        shot.vy = velocity.y;
        shot.life = life;
    };
    // Slots 0 and 1 (the intruder's) and 3 head for rock 1 (1831, 1477); slot 4 ends early.
    // Slot 2 reaches rock 5, just ahead of the ship, in frame 44: a shot fired from a later
    // base into the next free slot (3) meets its fragments in that very frame.
    state.rocks[5] = live_rock(4600, 3072, 0, 0, 2);
    shoot(0, {1231, 1477}, {40, 0}, 30);
    shoot(1, {1831, 877}, {0, 40}, 30);
    shoot(2, {2600, 3072}, {40, 0}, 70);
    shoot(3, {1831, 2277}, {0, -50}, 40);
    shoot(4, {6000, 100}, {-60, 20}, 5);
    state.shots_in_flight = 3;  // the model's count need not match the slots
    state.random_pos = 1000;
    state.frame_phase = 1;
    return state;
}

// The state a look-ahead from `start` reaches after `frames` frames with nothing pressed,
// finished up to its fire (as the steering turns into the next frame).
game_state after_frames(game_state state, std::int32_t frames) {
    for (std::int32_t i = 0; i < frames; ++i) {
        apply_controls(state, 0);
        move_objects(state);
        begin_frame(state);
    }
    return state;
}

TEST(WorldTimeline, PredictsEveryShotAsTheWholeStateSimulationDoes) {
    const game_state start = crowded_field();
    world_timeline timeline(start);
    std::int32_t rock_hits = 0, intruder_hits = 0, misses = 0, mismatches = 0;
    for (std::int32_t base = 0; base <= 43; ++base) {
        game_state state = after_frames(start, base);
        for (std::int32_t heading = 0; heading < 256; heading += 3) {
            state.ship_heading = static_cast<std::uint8_t>(heading);
            const auto expected = predict_shot(state);
            const auto got = timeline.predict_shot(base, ship_of(state), true, false);
            if (got != expected && ++mismatches <= 5) {
                ADD_FAILURE() << "base " << base << " heading " << heading << ": "
                              << (got ? got->target : -1) << " at " << (got ? got->frames : -1)
                              << ", expected " << (expected ? expected->target : -1) << " at "
                              << (expected ? expected->frames : -1);
            }
            if (!expected) ++misses;
            else if (expected->target == intruder_target) ++intruder_hits;
            else ++rock_hits;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // The scene reaches all three outcomes.
    EXPECT_GT(rock_hits, 100);
    EXPECT_GT(intruder_hits, 0);
    EXPECT_GT(misses, 100);
}

// Random fields, with positions a little outside the playfield where the world model can put
// them (a shot or the intruder seen near an edge), and any random position.
TEST(WorldTimeline, AgreesWithTheWholeStateSimulationOnRandomFields) {
    std::mt19937 random(9);
    const auto any = [&](std::int32_t low, std::int32_t high) {
        return std::uniform_int_distribution<std::int32_t>(low, high)(random);
    };
    std::int32_t mismatches = 0;
    std::int32_t hits = 0;
    for (int field = 0; field < 60; ++field) {
        game_state start = ship_state(any(0, 8191), any(-200, 6300), static_cast<std::uint8_t>(any(0, 255)));
        start.ship_vx = any(-16384, 16383);
        start.ship_vy = any(-16384, 16383);
        for (std::size_t j = 0; j < rock_slots; ++j) {
            if (any(0, 2) == 0) continue;
            start.rocks[j] = live_rock(any(-100, 8300), any(-100, 6200), any(-31, 31), any(-31, 31),
                                       static_cast<std::uint8_t>(any(0, 3)),
                                       static_cast<std::uint8_t>(any(0, 3)));
            if (any(0, 5) == 0) start.rocks[j].life = static_cast<std::int8_t>(any(1, 99));
        }
        for (std::size_t i = 0; i < shot_slots; ++i) {
            if (any(0, 1) == 0) continue;
            shot_slot& shot = start.shots[i];
            shot.x = any(-100, 8300);
            shot.y = any(-1100, 6200);
            shot.vx = any(-111, 111);
            shot.vy = any(-111, 111);
            shot.life = any(1, 73);
        }
        start.shots_in_flight = any(0, 5);
        start.intruder_visible = static_cast<std::uint8_t>(any(0, 1));
        start.intruder_size_class = static_cast<std::uint8_t>(any(0, 3));
        start.intruder_x = any(-50, 8250);
        start.intruder_y = any(-1100, 6200);
        start.intruder_dx = any(-16, 16);
        start.intruder_dy = any(-16, 16);
        start.random_pos = any(-1, 32766);
        start.frame_phase = static_cast<std::uint8_t>(any(0, 255));

        world_timeline timeline(start);
        for (std::int32_t base : {0, 1, 7, 43}) {
            game_state state = after_frames(start, base);
            for (std::int32_t heading = 0; heading < 256; heading += 16) {
                state.ship_heading = static_cast<std::uint8_t>(heading);
                const auto expected = predict_shot(state);
                hits += expected.has_value();
                if (timeline.predict_shot(base, ship_of(state), true, false) != expected &&
                    ++mismatches <= 5) {
                    ADD_FAILURE() << "field " << field << " base " << base << " heading " << heading;
                }
            }
        }
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(hits, 500);
}

TEST(WorldTimeline, NoShotWhenTheFireKeyIsHeldTheShipIsGoneOrNoSlotIsFree) {
    game_state state = crowded_field();
    state.ship_heading = 40;
    world_timeline timeline(state);
    ASSERT_EQ(timeline.predict_shot(0, ship_of(state), true, false), predict_shot(state));
    EXPECT_FALSE(timeline.predict_shot(0, ship_of(state), true, true));
    EXPECT_FALSE(timeline.predict_shot(0, ship_of(state), false, false));

    game_state four_out = state;
    four_out.shots_in_flight = 4;
    EXPECT_FALSE(world_timeline(four_out).predict_shot(0, ship_of(state), true, false));
    game_state all_slots = state;
    for (std::size_t i = 2; i < shot_slots; ++i) all_slots.shots[i].life = 70;
    all_slots.shots_in_flight = 2;
    EXPECT_FALSE(world_timeline(all_slots).predict_shot(0, ship_of(state), true, false));
}

TEST(WorldTimeline, FirstThreatIsTheEarliestFrameAndLowestSlotOfTheSteppedWorld) {
    const game_state start = crowded_field();
    struct threat_case {
        point at;
        std::int32_t margin;
    };
    const threat_case cases[] = {{{4096, 3072}, 120}, {{1831, 1477}, 0}, {{7000, 5800}, 120},
                                 {{100, 100}, 40}};
    std::int32_t found = 0;
    for (const auto& c : cases) {
        // The stepped world after each frame's motion, before its hits.
        game_state state = start;
        std::optional<world_timeline::threat> expected;
        for (std::int32_t frame = 1; frame <= 100 && !expected; ++frame) {
            move_objects(state);
            for (std::size_t j = 0; j < rock_slots && !expected; ++j) {
                const rock_slot& rock = state.rocks[j];
                if (rock.life != rock_alive) continue;
                const std::int32_t r = (rock.size_class == 2 ? 132 : rock.size_class == 1 ? 72 : 42) +
                                       c.margin;
                const std::int32_t a = half_distance(rock.x - c.at.x);
                const std::int32_t b = half_distance(rock.y - c.at.y);
                if (a <= r && b <= r && a + b < r + (r >> 1))
                    expected = world_timeline::threat{frame, static_cast<std::int32_t>(j)};
            }
            begin_frame(state);
        }
        world_timeline timeline(start);
        const auto got = timeline.first_threat(c.at, c.margin, 100);
        ASSERT_EQ(got.has_value(), expected.has_value()) << c.at.x << ", " << c.at.y;
        if (!got) continue;
        ++found;
        EXPECT_EQ(got->frame, expected->frame);
        EXPECT_EQ(got->slot, expected->slot);
    }
    EXPECT_GE(found, 3);
}

}  // namespace
}  // namespace quorvane
