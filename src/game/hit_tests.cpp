/*
 * Tests a point against the octagon around a rock or the intruder, using half the distance on each
 * axis.
 */
#include "game/hit_tests.hpp"

namespace quorvane {

namespace {

bool octagon_contains(point centre, std::int32_t radius, point p) {
    const std::int32_t a = half_distance(centre.x - p.x);
    const std::int32_t b = half_distance(centre.y - p.y);
    // Radius 42: a = 40, b = 30 passes both sides, but 70 is not below 63, so the point is
    // outside.
    return a <= radius && b <= radius && a + b < radius + (radius >> 1);
}

}  // namespace

bool rock_contains(point rock, std::uint8_t size_class, point p) {
    return octagon_contains(rock, rock_radius(size_class), p);
}

bool intruder_contains(point intruder, std::uint8_t size_class, point p) {
    if (size_class == 2) return false;
    return octagon_contains(intruder, size_class == 1 ? 72 : 42, p);
}

}  // namespace quorvane
