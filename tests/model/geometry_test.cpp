/*
 * Checks the fixed-point geometry: a quarter-wave sine table rising to 127, a sine folded from it
 * over a 256-step turn, direction vectors of length 127, and wrapping on an 8192 by 6144 field.
 * Positions reduce into [0, 8191] × [0, 6143]. Displacements fall in [-4096, 4095] × [-3072,
 * 3071], so an exact half is negative.
 */
#include "model/geometry.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace quorvane {
namespace {

TEST(SineTable, CheckValues) {
    const std::pair<std::size_t, std::int32_t> cases[] = {
        {0, 0}, {1, 3}, {16, 49}, {32, 90}, {48, 117}, {60, 126}, {61, 127}, {64, 127}};
    for (const auto& [index, value] : cases) EXPECT_EQ(sine_table[index], value) << index;
}

TEST(Sine, FoldsTheQuarterTableOntoTheWholeTurn) {
    for (int a = 0; a < 256; ++a) {
        const auto angle = static_cast<std::uint8_t>(a);
        // Odd about 128 and symmetric about 64.
        EXPECT_EQ(sine(static_cast<std::uint8_t>(a + 128)), -sine(angle)) << a;
        EXPECT_EQ(sine(static_cast<std::uint8_t>(128 - a)), sine(angle)) << a;
    }
    // Angle 100 is in the second quarter and reads index 128 − 100 = 28; angle 200 is 72 past the
    // half, negated, and 72 folds to 128 − 72 = 56.
    EXPECT_EQ(sine(100), sine_table[28]);
    EXPECT_EQ(sine(200), -sine_table[56]);
}

TEST(DirectionVector, CheckValues) {
    // Angle 0 points along +x and 64 along +y, so x follows the cosine and y the sine; 255 is one
    // step below 0, giving y −3.
    const std::pair<std::uint8_t, point> cases[] = {
        {0, {127, 0}},  {64, {0, 127}},  {128, {-127, 0}}, {192, {0, -127}},
        {32, {90, 90}}, {96, {-90, 90}}, {255, {127, -3}}, {1, {127, 3}},
    };
    for (const auto& [angle, expected] : cases) {
        EXPECT_EQ(direction_vector(angle), expected) << int{angle};
    }
}

TEST(WrapPosition, ReducesIntoTheField) {
    const std::pair<point, point> cases[] = {
        {{0, 0}, {0, 0}},
        {{8191, 6143}, {8191, 6143}},
        {{8192, 6144}, {0, 0}},
        {{-1, -6145}, {8191, 6143}},
        {{-8192, -6144}, {0, 0}},
        {{3 * 8192 + 5, 7 * 6144 + 9}, {5, 9}},
        {{INT32_MIN, INT32_MIN}, {0, 4096}},  // -2^31 = -262144 * 8192 = -349525 * 6144 - 2048
        {{INT32_MAX, INT32_MAX}, {8191, 2047}},
    };
    for (const auto& [in, expected] : cases) {
        // INT32_MAX leaves 8191 modulo 8192 and 2047 modulo 6144, since 2^31 is 349525 × 6144 +
        // 2048.
        EXPECT_EQ(wrap_position(in), expected) << in.x << "," << in.y;
    }
}

TEST(WrapDelta, ShortestDisplacementWithTheExactHalfNegative) {
    struct delta_case {
        point p, q, expected;
    };
    const delta_case cases[] = {
        {{0, 0}, {8191, 6143}, {1, 1}},
        {{8191, 6143}, {0, 0}, {-1, -1}},
        {{4096, 3072}, {0, 0}, {-4096, -3072}},
        {{0, 0}, {4096, 3072}, {-4096, -3072}},
        {{4095, 3071}, {0, 0}, {4095, 3071}},
        {{100, 200}, {40, 260}, {60, -60}},
        {{-9000, 13000}, {0, 0}, {-808, 712}},
    };
    for (const auto& c : cases) {
        // The difference is p minus q: −9000 reduces to 7384, which is past half and becomes 7384
        // − 8192 = −808.
        EXPECT_EQ(wrap_delta(c.p, c.q), c.expected) << c.p.x << "," << c.p.y;
        EXPECT_EQ(wrap_dx(c.p.x, c.q.x), c.expected.x);
        EXPECT_EQ(wrap_dy(c.p.y, c.q.y), c.expected.y);
    }
    // Differences too large for 32 bits still come out modulo the field.
    EXPECT_EQ(wrap_dx(INT32_MAX, INT32_MIN), -1);
    EXPECT_EQ(wrap_dy(INT32_MAX, INT32_MIN), -2049);  // 2^32 - 1 = 4095 modulo 6144
}

}  // namespace
}  // namespace quorvane
