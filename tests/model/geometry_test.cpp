#include "model/geometry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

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
    EXPECT_EQ(sine(100), sine_table[28]);
    EXPECT_EQ(sine(200), -sine_table[56]);
}

TEST(DirectionVector, CheckValues) {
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
        EXPECT_EQ(wrap_delta(c.p, c.q), c.expected) << c.p.x << "," << c.p.y;
        EXPECT_EQ(wrap_dx(c.p.x, c.q.x), c.expected.x);
        EXPECT_EQ(wrap_dy(c.p.y, c.q.y), c.expected.y);
    }
    // Differences too large for 32 bits still come out modulo the field.
    EXPECT_EQ(wrap_dx(INT32_MAX, INT32_MIN), -1);
    EXPECT_EQ(wrap_dy(INT32_MAX, INT32_MIN), -2049);  // 2^32 - 1 = 4095 modulo 6144
}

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

TEST(RandomBytes, SequenceAndPeriod) {
    const std::uint8_t start[] = {7,   15,  31,  63,  127, 255, 255, 255,
                                  255, 255, 255, 255, 255, 254, 253, 250};
    for (std::size_t i = 0; i < std::size(start); ++i) EXPECT_EQ(random_bytes[i], start[i]) << i;
    EXPECT_EQ(random_bytes[32767], random_bytes[0]);
    EXPECT_EQ(random_bytes[32765], 1);
    EXPECT_EQ(random_bytes[32766], 3);
    for (std::size_t i = random_period; i < random_bytes.size(); ++i) {
        ASSERT_EQ(random_bytes[i], random_bytes[i - random_period]) << i;
    }
}

TEST(SpawnKeyTable, CheckValues) {
    EXPECT_EQ(spawn_key(0), 15755u);
    EXPECT_EQ(spawn_key_table.front(), (spawn_key_entry{0, 8659}));
    EXPECT_EQ(spawn_key_table.back(), (spawn_key_entry{64170, 29913}));
    EXPECT_TRUE(std::is_sorted(spawn_key_table.begin(), spawn_key_table.end()));

    std::vector<bool> seen(random_period, false);
    std::map<std::uint32_t, int> counts;
    for (const auto& entry : spawn_key_table) {
        ASSERT_GE(entry.position, 0);
        ASSERT_LT(entry.position, random_period);
        EXPECT_FALSE(seen[static_cast<std::size_t>(entry.position)]) << entry.position;
        seen[static_cast<std::size_t>(entry.position)] = true;
        ASSERT_EQ(entry.key, spawn_key(entry.position)) << entry.position;
        ++counts[entry.key];
    }
    EXPECT_EQ(counts.size(), 1024u);
    int short_keys = 0;
    for (const auto& [key, count] : counts) {
        if (count == 31) {
            ++short_keys;
        } else {
            EXPECT_EQ(count, 32) << key;
        }
    }
    EXPECT_EQ(short_keys, 1);
}

TEST(SpawnKey, PositionsAreTakenOnThePeriod) {
    EXPECT_EQ(spawn_key(random_period), spawn_key(0));
    EXPECT_EQ(spawn_key(-1), spawn_key(random_period - 1));
    EXPECT_EQ(spawn_key(INT32_MAX), spawn_key(INT32_MAX % random_period));
}

}  // namespace
}  // namespace quorvane
