/*
 * Checks the shared random byte table and the spawn key table built from it. The first test pins
 * the opening bytes and the wrap point, and shows that every byte past random_period repeats the
 * byte one period earlier. The second checks that each spawn_key_table entry is a distinct
 * in-period position whose key matches spawn_key, and that keys are spread almost evenly. The last
 * shows that spawn_key reduces any position onto the period.
 */
#include "game/random_sequence.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace quorvane {
namespace {

TEST(RandomBytes, SequenceAndPeriod) {
    const std::uint8_t start[] = {7,   15,  31,  63,  127, 255, 255, 255,
                                  255, 255, 255, 255, 255, 254, 253, 250};
    for (std::size_t i = 0; i < std::size(start); ++i) EXPECT_EQ(random_bytes[i], start[i]) << i;
    // Index 32767 repeats index 0, and the two bytes before it are pinned, so the cycle's wrap is
    // checked directly.
    EXPECT_EQ(random_bytes[32767], random_bytes[0]);
    EXPECT_EQ(random_bytes[32765], 1);
    EXPECT_EQ(random_bytes[32766], 3);
    // The table holds more than one period, and each byte past it must equal the byte one period
    // earlier.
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
    // There are 1024 distinct keys, each used 32 times except one used 31 times, so the table
    // holds 1023×32+31 = 32767 entries.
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
    // Negative positions wrap upward, so -1 maps to the last position of the period rather than
    // staying negative.
    EXPECT_EQ(spawn_key(random_period), spawn_key(0));
    EXPECT_EQ(spawn_key(-1), spawn_key(random_period - 1));
    EXPECT_EQ(spawn_key(INT32_MAX), spawn_key(INT32_MAX % random_period));
}

}  // namespace
}  // namespace quorvane
