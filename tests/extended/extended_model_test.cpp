#include "extended/extended_model.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "extended_scene.hpp"
#include "model/model_frames.hpp"
#include "model/object_tracking.hpp"
#include "model/key_command.hpp"

namespace quorvane {
namespace {

using testing::extended_scene;

// Nothing pressed in the first frames, as in a game, where the first frames run before the
// player's first answer; then thrust, coasting and turns both ways.
std::uint8_t busy_command(std::int32_t i) {
    if (i < 4) return 0;
    std::uint8_t command = (i % 50) < 20 ? key_thrust : 0;
    if (i % 7 == 0) command |= key_left;
    if (i % 11 == 0) command |= key_right;
    return command;
}

// Under thrust and turns the ship's velocity follows the game's exactly once the outline's
// readings have pinned the heading, where the world model's dead reckoning drifts from it.
TEST(ExtendedModel, FollowsTheShipExactlyOnceItsHeadingIsPinned) {
    extended_scene scene;
    bool pinned = false;
    bool world_drifted = false;
    for (std::int32_t i = 0; i < 600; ++i) {
        scene.step(busy_command(i));
        const game_state& seen = scene.extended.observed;
        if (scene.extended.ship.heading_min == scene.extended.ship.heading_max) pinned = true;
        if (!pinned) continue;
        ASSERT_EQ(seen.ship_heading, scene.truth.ship_heading) << "frame " << i;
        ASSERT_EQ(seen.ship_vx, scene.truth.ship_vx) << "frame " << i;
        ASSERT_EQ(seen.ship_vy, scene.truth.ship_vy) << "frame " << i;
        ASSERT_EQ(seen.ship_x, scene.truth.ship_x) << "frame " << i;
        ASSERT_EQ(seen.ship_y, scene.truth.ship_y) << "frame " << i;
        EXPECT_EQ(scene.extended.ship.velocity_known, 1);
        if (scene.world.ship.vx != scene.truth.ship_vx || scene.world.ship.vy != scene.truth.ship_vy)
            world_drifted = true;
    }
    EXPECT_TRUE(pinned);
    EXPECT_TRUE(world_drifted);  // the scene is one the world model cannot follow exactly
}

// Another craft's shot starts in the world model's game at velocity 0; here its sightings pin it.
// A frame held back on the way, and the tick that sent it latched no new answer: the frame after
// it runs the older command once more. The echoes do not say which command that unseen tick
// latched, so the ship is followed under each that it may have been, and the sightings after
// keep the true one: the estimate holds the true heading throughout and is exact again once
// the outline has told them apart.
TEST(ExtendedModel, FollowsTheShipUnderEveryCommandAnUnseenTickMayHaveLatched) {
    extended_scene scene;
    std::int32_t i = 0;
    for (; i < 200; ++i) scene.step(busy_command(i));
    ASSERT_EQ(scene.extended.ship.heading_min, scene.extended.ship.heading_max);
    std::int32_t faults = 0;
    for (; i < 700; ++i) {
        const std::uint8_t command = busy_command(i);
        const bool fault = i < 600 && i % 21 == 0 && busy_command(i + 1) != command;
        if (!fault) {
            scene.step(command);
        } else {
            ++faults;
            const auto echo_before = static_cast<std::uint8_t>(scene.number);
            scene.step_path(command, command, echo_before, false);
            ++i;
            scene.step_path(busy_command(i), command, static_cast<std::uint8_t>(scene.number + 1), true);
        }
        const extended_model& model = scene.extended;
        ASSERT_EQ(model.ship.tracked, 1) << "frame " << i;
        const auto from_min = static_cast<std::uint8_t>(scene.truth.ship_heading - model.ship.heading_min);
        ASSERT_LE(from_min, static_cast<std::uint8_t>(model.ship.heading_max - model.ship.heading_min))
            << "frame " << i << ": true heading " << int{scene.truth.ship_heading} << ", estimate "
            << int{model.ship.heading_min} << ".." << int{model.ship.heading_max};
    }
    EXPECT_GE(faults, 10);
    const game_state& seen = scene.extended.observed;
    EXPECT_EQ(seen.ship_heading, scene.truth.ship_heading);
    EXPECT_EQ(seen.ship_vx, scene.truth.ship_vx);
    EXPECT_EQ(seen.ship_vy, scene.truth.ship_vy);
    EXPECT_EQ(seen.ship_x, scene.truth.ship_x);
    EXPECT_EQ(seen.ship_y, scene.truth.ship_y);
    EXPECT_EQ(scene.extended.ship.velocity_known, 1);
}

TEST(ExtendedModel, KnowsAForeignShotsVelocityFromItsSightings) {
    const point velocities[] = {{37, -21}, {-111, 5}, {1, 63}, {-5, -9}};
    for (const point v : velocities) {
        SCOPED_TRACE(::testing::Message() << "velocity " << v.x << ", " << v.y);
        extended_scene scene;
        scene.step(0);
        scene.truth.shots[0] = {1000, 6000, v.x, v.y, 1000, 6000, 73, 0, no_slot};
        for (std::int32_t i = 0; i < 40; ++i) scene.step(0);
        const shot_slot& seen = scene.extended.observed.shots[0];
        const shot_slot& truth = scene.truth.shots[0];
        EXPECT_EQ(seen.vx, truth.vx);
        EXPECT_EQ(seen.vy, truth.vy);
        EXPECT_EQ(seen.x, truth.x);
        EXPECT_EQ(seen.y, truth.y);
        EXPECT_GT(seen.life, 0);
    }
}

// The ship's own shots start from the ship's exact state and stay on the game's.
TEST(ExtendedModel, FollowsTheShipsOwnShots) {
    extended_scene scene;
    std::int32_t compared = 0;
    for (std::int32_t i = 0; i < 400; ++i) {
        std::uint8_t command = busy_command(i);
        if (i % 9 == 0 && i > 0) command |= key_fire;
        scene.step(command);
        if (scene.extended.ship.heading_min != scene.extended.ship.heading_max) continue;
        for (std::size_t s = own_shot_first; s < shot_slots; ++s) {
            const shot_slot& truth = scene.truth.shots[s];
            if (truth.life == 0) continue;
            const shot_slot& seen = scene.extended.observed.shots[s];
            ASSERT_EQ(seen.x, truth.x) << "frame " << i << " slot " << s;
            ASSERT_EQ(seen.y, truth.y) << "frame " << i << " slot " << s;
            ASSERT_EQ(seen.vx, truth.vx) << "frame " << i << " slot " << s;
            ASSERT_EQ(seen.vy, truth.vy) << "frame " << i << " slot " << s;
            ++compared;
        }
    }
    EXPECT_GT(compared, 100);
}

// Back from hyperspace nothing tells the position within the pixel or the velocity; the
// sightings narrow both until they are the game's again.
TEST(ExtendedModel, FindsTheShipAgainAfterHyperspace) {
    extended_scene scene;
    for (std::int32_t i = 0; i < 300; ++i) scene.step(busy_command(i));
    ASSERT_EQ(scene.extended.observed.ship_vx, scene.truth.ship_vx);

    // Gone for 40 frames; back elsewhere, at rest.
    scene.step(key_escape, false);
    scene.truth.ship_present = 0;
    for (std::int32_t i = 0; i < 39; ++i) scene.step(0, false);
    EXPECT_EQ(scene.extended.observed.ship_present, 0);
    scene.truth.ship_present = 1;
    scene.truth.ship_x = 2003;
    scene.truth.ship_y = 1005;
    scene.truth.ship_vx = 0;
    scene.truth.ship_vy = 0;
    scene.step(0);
    EXPECT_EQ(scene.extended.observed.ship_present, 1);
    for (std::int32_t i = 0; i < 200; ++i) scene.step(i < 60 ? key_thrust : 0);
    const game_state& seen = scene.extended.observed;
    EXPECT_EQ(scene.extended.ship.velocity_known, 1);
    EXPECT_EQ(seen.ship_vx, scene.truth.ship_vx);
    EXPECT_EQ(seen.ship_vy, scene.truth.ship_vy);
    EXPECT_EQ(seen.ship_x, scene.truth.ship_x);
    EXPECT_EQ(seen.ship_y, scene.truth.ship_y);
}

// Back from hyperspace the poses offered hold the ship at rest and the ship as fast as it went,
// each told by its way; once the sightings have settled the velocity, the one pose left is the
// game's, of the way the ship came back.
class ExtendedReturn : public ::testing::TestWithParam<bool> {};

TEST_P(ExtendedReturn, OffersTheShipBackAtRestAndMovingUntilTheSightingsTell) {
    const bool moving = GetParam();
    extended_scene scene;
    for (std::int32_t i = 0; i < 300; ++i) scene.step(busy_command(i));
    const std::int32_t went_vx = scene.truth.ship_vx;
    const std::int32_t went_vy = scene.truth.ship_vy;
    ASSERT_NE(went_vx, 0);
    ASSERT_NE(went_vy, 0);
    EXPECT_EQ(possible_poses(scene.extended.ship).after_return, 0);

    scene.step(key_escape, false);
    scene.truth.ship_present = 0;
    for (std::int32_t i = 0; i < 39; ++i) scene.step(0, false);
    EXPECT_EQ(possible_poses(scene.extended.ship).count, 0);
    scene.truth.ship_present = 1;
    scene.truth.ship_x = 2003;
    scene.truth.ship_y = 1005;
    scene.truth.ship_vx = moving ? went_vx : 0;
    scene.truth.ship_vy = moving ? went_vy : 0;
    scene.step(0);
    const ship_poses first = possible_poses(scene.extended.ship);
    EXPECT_EQ(first.after_return, 1);
    ASSERT_EQ(first.count, 4);
    std::int32_t at_rest = 0;
    std::int32_t as_went = 0;
    for (std::size_t p = 0; p < first.count; ++p) {
        const ship_pose& pose = first.poses[p];
        if (pose.back_at_rest != 0) {
            ++at_rest;
            EXPECT_EQ(pose.vx, 0);
            EXPECT_EQ(pose.vy, 0);
        }
        if (pose.back_moving != 0) {
            // As fast as it went, less a frame's friction.
            ++as_went;
            EXPECT_NEAR(pose.vx, went_vx, std::abs(went_vx) / 64 + 2);
            EXPECT_NEAR(pose.vy, went_vy, std::abs(went_vy) / 64 + 2);
        }
    }
    EXPECT_EQ(at_rest, 1);
    EXPECT_EQ(as_went, 1);

    for (std::int32_t i = 0; i < 60; ++i) scene.step(0);
    const ship_poses settled = possible_poses(scene.extended.ship);
    ASSERT_EQ(settled.count, 1);
    EXPECT_EQ(settled.poses[0].back_moving, moving ? 1 : 0);
    EXPECT_EQ(settled.poses[0].back_at_rest, moving ? 0 : 1);
    EXPECT_EQ(settled.poses[0].vx, scene.truth.ship_vx);
    EXPECT_EQ(settled.poses[0].vy, scene.truth.ship_vy);
}

INSTANTIATE_TEST_SUITE_P(BackAtRestOrMoving, ExtendedReturn, ::testing::Bool());

// Two rocks drifting without a ship on screen; in frame `explode_at` the first one's item turns
// into an explosion, drawn where the intruder's entry goes. With `intruder_before` the intruder
// flies there instead until that frame, and the explosion is its own.
struct entry_case {
    bool intruder_before;
    std::uint8_t entry_taken;
};

TEST(ExtendedModel, TellsARocksExplosionDrawnFirstFromTheIntruders) {
    for (const entry_case c : {entry_case{false, 0}, entry_case{true, 1}}) {
        SCOPED_TRACE(::testing::Message() << "intruder before " << c.intruder_before);
        world_model world;
        reset_model(world);
        extended_model extended;
        reset_extended_model(extended);
        constexpr int explode_at = 14;
        for (int f = 0; f < explode_at + 3; ++f) {
            const screen_object before = c.intruder_before ? testing::item(object_kind::intruder, 114, 300, 15)
                                                           : testing::rock(100 + f, 300);
            const screen_object first =
                f < explode_at ? before : testing::item(object_kind::explosion_1, 100 + explode_at, 300);
            const screen_object second = testing::rock(500 - f, 600 + f);
            const decoded_frame frame =
                testing::make_frame(static_cast<std::uint8_t>(f), {first, second}, static_cast<std::uint8_t>(f));
            update_world_model(world, frame);
            update_extended_model(extended, world, frame);
        }
        EXPECT_EQ(extended.entry_taken, c.entry_taken);
        if (!c.intruder_before) {
            // The second rock's track stays locked; the world model's slipped onto it.
            const track& rock = extended.rock_tracks.tracks[1];
            EXPECT_EQ(rock.locked, 1);
            EXPECT_EQ(rock.vx, -8);
            EXPECT_EQ(rock.vy, 8);
            EXPECT_TRUE(world.tracks[1].locked == 0 || world.tracks[1].vx != -8);
            EXPECT_LT(extended.rock_tracks.tracks[0].life, life_lasting);  // the first one explodes
        }
    }
}

// An intruder's shot seen once: along the line from the intruder, at the speed of the last
// intruder shot whose sightings fixed its velocity. Without the intruder in view, or before
// any speed is known, nothing tells its velocity.
TEST(ExtendedModel, StartsAnIntrudersShotAlongItsLineFromTheIntruder) {
    struct shot_case {
        point velocity;
        bool intruder_shown;
        bool speed_known;
    };
    const shot_case cases[] = {
        {{-14, 48}, true, true}, {{35, -35}, true, true}, {{-50, 0}, true, true},
        {{-14, 48}, false, true}, {{-14, 48}, true, false},
    };
    const point intruder{2000, 3000};
    for (const shot_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "velocity " << c.velocity.x << ", " << c.velocity.y << " intruder shown "
                                          << c.intruder_shown << " speed known " << c.speed_known);
        extended_scene scene;
        scene.intruder = intruder;
        scene.step(0);
        if (c.speed_known) {
            scene.truth.shots[0] = {intruder.x + 90, intruder.y + 120, 30, 40, 0, 0, 73, 0, no_slot};
            for (std::int32_t i = 0; i < 40; ++i) scene.step(0);
            ASSERT_EQ(scene.extended.intruder_shot_speed_squared, 50 * 50);
            scene.truth.shots[0].life = 0;
            scene.step(0);
        }
        if (!c.intruder_shown) scene.intruder.reset();
        const point v = c.velocity;
        scene.truth.shots[0] = {intruder.x + 3 * v.x, intruder.y + 3 * v.y, v.x, v.y, 0, 0, 73, 0, no_slot};
        scene.step(0);
        const shot_slot& seen = scene.extended.observed.shots[0];
        ASSERT_GT(seen.life, 0);
        if (c.intruder_shown && c.speed_known) {
            EXPECT_LE(std::abs(seen.vx - v.x), 2);
            EXPECT_LE(std::abs(seen.vy - v.y), 2);
        } else {
            EXPECT_EQ(seen.vx, 0);
            EXPECT_EQ(seen.vy, 0);
        }
        // Its second sighting leaves a range of velocities; the speed picks among them.
        scene.step(0);
        if (c.speed_known) {
            EXPECT_LE(std::abs(scene.extended.observed.shots[0].vx - v.x), 1);
            EXPECT_LE(std::abs(scene.extended.observed.shots[0].vy - v.y), 1);
        }
    }
}

// A large rock split by a shot while the random position is unknown: its fragments' motions
// are not foreseen, but the parent the hit found, the game's rule for a fragment and the
// fragments' first sightings leave few, and the model follows the likeliest.
TEST(ExtendedModel, FollowsAnUnforeseenFragmentByItsParentAndSightings) {
    const std::int32_t positions[] = {17, 400, 1234, 2000, 3100, 4321, 5000, 6006, 7777, 9000, 11111, 12345};
    std::int32_t followed = 0;
    std::int32_t fragments = 0;
    for (const std::int32_t position : positions) {
        SCOPED_TRACE(::testing::Message() << "random position " << position);
        extended_scene scene;
        scene.truth.rocks[0] = {1000, 2000, 13, -7, rock_alive, 1, 1, 1, 2, 1};
        for (std::int32_t i = 0; i < 12; ++i) scene.step(0);
        ASSERT_EQ(scene.extended.rock_tracks.tracks[0].locked, 1);
        ASSERT_LT(scene.extended.observed.random_pos, 0);
        // A shot where the rock is: the next frame's hit splits it.
        const rock_slot& parent = scene.truth.rocks[0];
        scene.truth.shots[0] = {parent.x, parent.y, 0, 0, 0, 0, 73, 0, no_slot};
        scene.truth.random_pos = position;
        scene.step(0);
        ASSERT_EQ(scene.truth.rocks[1].life, rock_alive);
        ASSERT_EQ(scene.truth.rocks[2].life, rock_alive);
        // From the third sighting on, until the tracks lock.
        for (std::int32_t i = 0; i < 7; ++i) {
            scene.step(0);
            if (i < 1) continue;
            for (std::size_t f = 1; f <= 2; ++f) {
                const rock_slot& truth = scene.truth.rocks[f];
                const rock_slot& seen = scene.extended.observed.rocks[f];
                ++fragments;
                if (seen.x == truth.x && seen.y == truth.y && seen.vx == truth.vx && seen.vy == truth.vy) ++followed;
            }
        }
    }
    // A guess by the parent's velocity alone hardly ever is the fragment's.
    EXPECT_GE(followed * 10, fragments * 9) << followed << " of " << fragments;
}

// The same split, with the model's count of the position a few bytes short (as the intruder's
// leave it): the fragments tell the position, and from then on both move exactly as the game's.
TEST(ExtendedModel, AFragmentIsExactOnceItsSplitTellsThePosition) {
    for (const std::int32_t position : {400, 4321, 12345}) {
        SCOPED_TRACE(::testing::Message() << "random position " << position);
        extended_scene scene;
        scene.truth.rocks[0] = {1000, 2000, 13, -7, rock_alive, 1, 1, 1, 2, 1};
        for (std::int32_t i = 0; i < 12; ++i) scene.step(0);
        const rock_slot& parent = scene.truth.rocks[0];
        scene.truth.shots[0] = {parent.x, parent.y, 0, 0, 0, 0, 73, 0, no_slot};
        scene.truth.random_pos = position;
        scene.extended.floor_position = position - 3;
        scene.step(0);
        std::int32_t frames = 0;
        while (scene.extended.observed.random_pos < 0 && frames < 8) {
            scene.step(0);
            ++frames;
        }
        ASSERT_EQ(scene.extended.observed.random_pos, scene.truth.random_pos) << "after " << frames << " frames";
        ASSERT_EQ(scene.extended.rock_tracks.tracks[1].locked, 0);  // told before the tracks lock
        for (std::size_t f = 1; f <= 2; ++f) {
            const rock_slot& truth = scene.truth.rocks[f];
            const rock_slot& seen = scene.extended.observed.rocks[f];
            EXPECT_EQ(seen.vx, truth.vx) << "fragment " << f;
            EXPECT_EQ(seen.vy, truth.vy) << "fragment " << f;
            EXPECT_EQ(seen.x, truth.x) << "fragment " << f;
            EXPECT_EQ(seen.y, truth.y) << "fragment " << f;
        }
    }
}

TEST(ExtendedModel, ResetForgetsEverything) {
    extended_scene scene;
    for (std::int32_t i = 0; i < 20; ++i) scene.step(busy_command(i));
    ASSERT_EQ(scene.extended.valid, 1);
    reset_extended_model(scene.extended);
    EXPECT_EQ(scene.extended.valid, 0);
    EXPECT_EQ(scene.extended.observed, game_state{});
    EXPECT_EQ(scene.extended.ship.tracked, 0);
}

}  // namespace
}  // namespace quorvane
