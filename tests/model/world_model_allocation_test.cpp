// Shows that the world-model update, and the extended model's beside it, allocate nothing once
// the frames exist.

#include <gtest/gtest.h>

#include <ostream>
#include <streambuf>
#include <vector>

#include "extended/extended_model.hpp"
#include "model/world_model.hpp"
#include "model_frames.hpp"
#include "support/allocation_counter.hpp"

namespace quorvane {
namespace {

// Takes the warnings and drops them, without a buffer that could grow.
class discarding_buffer : public std::streambuf {
protected:
    int_type overflow(int_type c) override { return traits_type::not_eof(c); }
};

// A busy frame: shots, the intruder, the ship and a screen full of rocks and explosions,
// everything moving.
decoded_frame busy_frame(int index) {
    decoded_frame frame;
    frame.frame_number = static_cast<std::uint8_t>(index);
    frame.ping_echo = static_cast<std::uint8_t>(index);
    frame.next_ping = static_cast<std::uint8_t>(index + (index % 50 == 0 ? 3 : 2));
    frame.buffer_select = static_cast<std::uint8_t>(index & 1);
    frame.direction_valid = 1;
    frame.direction_dx = 1528;
    frame.direction_dy = 152;
    for (std::size_t p = 0; p < frame.key_history.size(); ++p) {
        frame.key_history[p] = static_cast<std::uint8_t>((p * 7) & 0x1E);
    }
    for (int s = 0; s < 4; ++s) frame.objects.push_back(testing::shot(100 + 5 * index + s, 300));
    frame.objects.push_back(testing::item(object_kind::intruder, 40 + index, 600, 15));
    frame.objects.push_back(testing::ship(524 + index / 8, 524));
    for (int r = 0; r < 24; ++r) {
        const int kind = r % 6 == 5 ? object_kind::explosion_1 + r % 4 : 1 + r % 4;
        frame.objects.push_back(
            testing::item(kind, (37 * r + index * (r % 5 + 1) / 3) % 1024,
                          128 + (53 * r + index * (r % 3)) % 768, r % 3 == 0 ? 0 : 15));
    }
    return frame;
}

// Three hundred busy frames, now and then one missing, to run the lost-frame paths too.
std::vector<decoded_frame> busy_frames() {
    std::vector<decoded_frame> frames;
    for (int i = 0; i < 300; ++i) {
        if (i % 37 == 36) continue;
        frames.push_back(busy_frame(i));
    }
    return frames;
}

TEST(WorldModelAllocation, UpdatesAllocateNothing) {
    const std::vector<decoded_frame> frames = busy_frames();
    discarding_buffer buffer;
    std::ostream out(&buffer);
    world_model world;
    reset_model(world);

    long allocated = 0;
    {
        const testing::allocation_counter counter;
        for (const decoded_frame& frame : frames) update_world_model(world, frame, out);
        allocated = counter.allocations();
    }
    EXPECT_EQ(allocated, 0);
    // The updates did their work.
    EXPECT_EQ(world.ship.tracked, 1);
    EXPECT_GT(world.tracks[0].life, 0);
}

TEST(WorldModelAllocation, ExtendedUpdatesAllocateNothing) {
    const std::vector<decoded_frame> frames = busy_frames();
    discarding_buffer buffer;
    std::ostream out(&buffer);
    world_model world;
    reset_model(world);
    extended_model extended;
    reset_extended_model(extended);

    long allocated = 0;
    {
        const testing::allocation_counter counter;
        for (const decoded_frame& frame : frames) {
            update_world_model(world, frame, out);
            update_extended_model(extended, world, frame);
        }
        allocated = counter.allocations();
    }
    EXPECT_EQ(allocated, 0);
    // The updates did their work: the ship and the shots are followed.
    EXPECT_EQ(extended.valid, 1);
    EXPECT_EQ(extended.ship.tracked, 1);
    EXPECT_NE(extended.observed.shots[0].life, 0);
}

}  // namespace
}  // namespace quorvane
