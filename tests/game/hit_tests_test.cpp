/*
 * Checks the hit geometry of the game layer: how half_distance halves a signed difference, and
 * which points fall inside a rock's or an intruder's outline for each size class, probed with
 * pairs of points two fine units apart on either side of each boundary.
 */
#include "game/hit_tests.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace quorvane {
namespace {

// Negative differences are complemented before halving: -266 becomes 265 and halves to 132, the
// same as 264.
TEST(HalfDistance, FoldsWithComplement) {
    const std::pair<std::int32_t, std::int32_t> cases[] = {
        {0, 0}, {1, 0}, {5, 2}, {-1, 0}, {-2, 0}, {-3, 1}, {-4, 1}, {-266, 132}, {264, 132}};
    for (const auto& [d, h] : cases) EXPECT_EQ(half_distance(d), h) << d;
}

TEST(RockContains, OctagonOfEachSize) {
    struct hit_case {
        std::uint8_t size_class;
        point p;
        bool inside;
    };
    const point rock{1000, 1000};
    // Size 2 reaches 264 fine units to the left but 266 to the right, and 196 along each axis on
    // the diagonal; size 1 reaches 144 and size 0 reaches 84 to the left; size 3 acts as size 0.
    const hit_case cases[] = {
        {2, {736, 1000}, true},   {2, {734, 1000}, false}, {2, {1266, 1000}, true},
        {2, {1268, 1000}, false}, {2, {804, 804}, true},   {2, {802, 802}, false},
        {2, {1000, 736}, true},   {2, {1000, 734}, false}, {1, {856, 1000}, true},
        {1, {854, 1000}, false},  {0, {916, 1000}, true},  {0, {914, 1000}, false},
        {3, {916, 1000}, true},   {3, {914, 1000}, false}, {0, {1000, 1000}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rock_contains(rock, c.size_class, c.p), c.inside)
            << int{c.size_class} << " " << c.p.x << "," << c.p.y;
    }
    // Plain differences: a rock at the field's edge does not reach across it.
    EXPECT_FALSE(rock_contains({0, 1000}, 2, {8190, 1000}));
}

TEST(IntruderContains, SizeTwoCannotBeHit) {
    struct hit_case {
        std::uint8_t size_class;
        point p;
        bool inside;
    };
    const point intruder{2000, 3000};
    // Size 2 misses even at the centre; size 0 reaches 86 to the right but only 84 to the left,
    // and size 7 acts as size 0 there.
    const hit_case cases[] = {
        {2, {2000, 3000}, false}, {1, {1856, 3000}, true},  {1, {1854, 3000}, false},
        {0, {2086, 3000}, true},  {0, {2088, 3000}, false}, {0, {1916, 3000}, true},
        {0, {1914, 3000}, false}, {7, {2086, 3000}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(intruder_contains(intruder, c.size_class, c.p), c.inside)
            << int{c.size_class} << " " << c.p.x;
    }
}

}  // namespace
}  // namespace quorvane
