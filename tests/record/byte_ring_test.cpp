/*
 * Tests byte_ring, a ring of length-prefixed byte records. Each push either stores a whole record
 * or refuses it, and each pop copies the oldest record into the caller's buffer and returns its
 * size, or 0 when the ring is empty. The tests cover wrap-around at the end of the memory, refusal
 * when full without harm to what is held, and one writer with one reader on two threads.
 */
#include "record/byte_ring.hpp"

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace quorvane {
namespace {

// Bytes number, number + 1, and so on, wrapping at 256, so each record can be told from its
// neighbours: record_of(2, 3) is {2, 3, 4}.
std::vector<std::uint8_t> record_of(std::uint32_t number, std::size_t size) {
    std::vector<std::uint8_t> record(size);
    for (std::size_t i = 0; i < size; ++i) record[i] = static_cast<std::uint8_t>(number + i);
    return record;
}

TEST(byte_ring, gives_back_each_record_as_it_went_in_across_the_end_of_its_memory) {
    byte_ring ring(64);
    std::array<std::uint8_t, 0x10000> out{};
    // Records of 11 bytes (13 with their length) wrap around 64 bytes at every few.
    for (std::uint32_t n = 0; n < 40; ++n) {
        ASSERT_TRUE(ring.push(record_of(n, 11))) << n;
        ASSERT_TRUE(ring.push(record_of(n + 100, 7))) << n;
        ASSERT_EQ(ring.pop(out), 11u);
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 11), record_of(n, 11)) << n;
        ASSERT_EQ(ring.pop(out), 7u);
        EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 7), record_of(n + 100, 7)) << n;
    }
    // Every pushed record has been popped, so an empty ring gives 0.
    EXPECT_EQ(ring.pop(out), 0u);
}

TEST(byte_ring, refuses_a_record_it_has_no_room_for_and_keeps_what_it_holds) {
    byte_ring ring(64);
    std::array<std::uint8_t, 0x10000> out{};
    ASSERT_TRUE(ring.push(record_of(1, 30)));
    ASSERT_TRUE(ring.push(record_of(2, 30)));  // 64 bytes with the two lengths: full
    // Even one byte (3 with its length) no longer fits, and the refusal must leave both held
    // records intact.
    EXPECT_FALSE(ring.push(record_of(3, 1)));
    ASSERT_EQ(ring.pop(out), 30u);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 30), record_of(1, 30));
    // Popping the first record freed 32 bytes, enough for 20 plus the length.
    EXPECT_TRUE(ring.push(record_of(4, 20)));
    ASSERT_EQ(ring.pop(out), 30u);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 30), record_of(2, 30));
    ASSERT_EQ(ring.pop(out), 20u);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 20), record_of(4, 20));
}

// One thread writes numbered records as fast as it can, another reads them: every record
// comes out whole and in order, those refused for want of room excepted.
TEST(byte_ring, one_writer_and_one_reader_on_two_threads_see_every_record_in_order) {
    byte_ring ring(1024);
    constexpr std::uint32_t records = 200'000;
    std::vector<std::uint32_t> refused;  // the writer's until it is joined
    std::atomic<bool> written{false};
    std::thread writer([&] {
        for (std::uint32_t n = 0; n < records; ++n) {
            std::array<std::uint8_t, 17> record{};
            // The number goes little-endian in bytes 0 to 3 and a check byte goes at the end, so a
            // torn or shifted record fails the reader's checks.
            for (std::size_t k = 0; k < 4; ++k) record[k] = static_cast<std::uint8_t>(n >> (8 * k));
            record.back() = static_cast<std::uint8_t>(n * 7);
            if (!ring.push(record)) refused.push_back(n);
        }
        written = true;
    });
    std::array<std::uint8_t, 0x10000> out{};
    std::vector<std::uint32_t> seen;
    for (;;) {
        // The flag is read before draining. If it was set, every push had finished, so this drain
        // sees the last records. Reading it after the drain could end the loop with records still
        // in the ring.
        const bool last = written.load();
        while (const std::size_t size = ring.pop(out)) {
            ASSERT_EQ(size, 17u);
            const std::uint32_t n = out[0] | out[1] << 8 | out[2] << 16 | static_cast<std::uint32_t>(out[3]) << 24;
            ASSERT_EQ(out[16], static_cast<std::uint8_t>(n * 7));
            seen.push_back(n);
        }
        if (last) break;
        std::this_thread::yield();
    }
    writer.join();
    // Nothing is lost: each record was either read or refused. The strictly rising numbers below
    // show order and no duplicates.
    EXPECT_EQ(seen.size() + refused.size(), records);
    for (std::size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1], seen[i]);
}

}  // namespace
}  // namespace quorvane
