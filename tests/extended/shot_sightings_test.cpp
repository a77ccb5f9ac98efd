#include "extended/shot_sightings.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quorvane {
namespace {

point pixel_corner(point fine) { return {fine.x & ~7, fine.y & ~7}; }

struct motion_case {
    point start;     // fine, at the first sighting
    point velocity;  // fine units per frame
};

// The grain of a velocity: a shot moving a multiple of 2, 4 or 8 fine units a frame shows its
// position only to that many fine units.
std::int32_t grain(std::int32_t v) {
    std::int32_t g = 1;
    while (g < 8 && (v & g) == 0) g *= 2;
    return g;
}

// A shot seen in every frame is pinned down to its velocity, and to its fine position within
// its velocity's grain, across the field's edges too.
TEST(ShotSightings, NarrowToTheExactMotion) {
    const motion_case cases[] = {
        {{1000, 2000}, {37, -21}},
        {{8190, 6140}, {63, 45}},    // over both edges at once
        {{5, 3}, {-111, -1}},
        {{4096, 3072}, {1, 7}},
        {{4100, 100}, {-8, 12}},     // grains 8 and 4
    };
    for (const motion_case& c : cases) {
        SCOPED_TRACE(testing::Message() << "velocity " << c.velocity.x << ", " << c.velocity.y);
        shot_sightings shot;
        start_sightings(shot, pixel_corner(c.start));
        point at = c.start;
        for (std::int32_t frame = 1; frame <= 40; ++frame) {
            at = wrap_position({at.x + c.velocity.x, at.y + c.velocity.y});
            ASSERT_TRUE(add_sighting(shot, frame, pixel_corner(at)));
        }
        const sighted_motion motion = sighted(shot);
        EXPECT_EQ(motion.velocity, c.velocity);
        const point off = wrap_delta(motion.position, at);
        EXPECT_LT(std::abs(off.x), grain(c.velocity.x));
        EXPECT_LT(std::abs(off.y), grain(c.velocity.y));
        EXPECT_EQ(motion.exact, grain(c.velocity.x) == 1 && grain(c.velocity.y) == 1);
    }
}

TEST(ShotSightings, TwoSightingsGiveTheVelocityToWithinAPixelAFrame) {
    shot_sightings shot;
    start_sightings(shot, {800, 800});
    ASSERT_TRUE(add_sighting(shot, 1, {840, 792}));
    const sighted_motion motion = sighted(shot);
    EXPECT_FALSE(motion.exact);
    EXPECT_GE(motion.velocity.x, 33);
    EXPECT_LE(motion.velocity.x, 47);
    EXPECT_GE(motion.velocity.y, -15);
    EXPECT_LE(motion.velocity.y, -1);
}

// Two sightings a frame apart: the velocities between the bounds fit, each at the middle of
// the offsets that allow it; those beyond do not.
TEST(ShotSightings, TellsTheVelocitiesItAllowsAndTheMotionWithEach) {
    shot_sightings shot;
    start_sightings(shot, {800, 800});
    ASSERT_TRUE(add_sighting(shot, 1, {840, 792}));
    const velocity_bounds bounds = allowed_velocities(shot);
    EXPECT_EQ(bounds.lowest, (point{33, -15}));
    EXPECT_EQ(bounds.highest, (point{47, -1}));
    EXPECT_TRUE(velocity_fits(shot, {33, -1}));
    EXPECT_FALSE(velocity_fits(shot, {32, -8}));
    EXPECT_FALSE(velocity_fits(shot, {40, 0}));
    // 40 a frame: any offset 0..7 fits, the middle (3) is taken, and it is now at 843.
    EXPECT_EQ(sighted_with_velocity(shot, {40, -8}).position, (point{843, 795}));
    // 47 a frame only from offset 0: at 847.
    EXPECT_EQ(sighted_with_velocity(shot, {47, -8}).position.x, 847);
}

TEST(ShotSightings, ASightingThatNoMotionExplainsIsRefused) {
    shot_sightings shot;
    start_sightings(shot, {800, 800});
    ASSERT_TRUE(add_sighting(shot, 1, {840, 800}));
    ASSERT_TRUE(add_sighting(shot, 2, {880, 800}));
    // Forty fine units a frame cannot jump to 200 in the third frame.
    EXPECT_FALSE(sighting_fits(shot, 3, {1000, 800}));
    EXPECT_FALSE(add_sighting(shot, 3, {1000, 800}));
    EXPECT_EQ(shot.frames, 2);
    EXPECT_TRUE(add_sighting(shot, 3, {920, 800}));
}

TEST(ShotSightings, AGuessThatFitsIsKept) {
    shot_sightings shot;
    start_sightings(shot, {800, 800});
    ASSERT_TRUE(add_sighting(shot, 1, {840, 800}));
    // Started at 803 and moving 40 a frame: at 843 now; the sightings allow it.
    const sighted_motion fits{{843, 805}, {40, 0}, false};
    EXPECT_EQ(sighted(shot, &fits).position, (point{843, 805}));
    EXPECT_EQ(sighted(shot, &fits).velocity, (point{40, 0}));
    // Moving 60 a frame it would have left the pixel: the middle of what is allowed instead.
    const sighted_motion off{{863, 805}, {60, 0}, false};
    EXPECT_NE(sighted(shot, &off).velocity.x, 60);
}

}  // namespace
}  // namespace quorvane
