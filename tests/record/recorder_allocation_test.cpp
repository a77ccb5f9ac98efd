/*
 * Feeds the player recorder 3000 rounds of what a running game hands it: a frame datagram, an
 * answered key, a decision from each of two threads, and a console line every hundredth round.
 * Heap allocations are counted on the test's thread alone, from the first frame to the last, so
 * opening, starting and finishing lie outside the count.
 */
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "record/player_recorder.hpp"
#include "support/allocation_counter.hpp"

namespace quorvane {
namespace {

// What the network thread and the player threads hand the recorder, a few thousand times:
// the copies into its rings allocate nothing.
TEST(player_recorder, takes_frames_keys_lines_and_views_without_allocating) {
    const std::string path = ::testing::TempDir() + "recorder_allocation.rec";
    auto pipeline = std::make_unique<frame_pipeline>();
    player_recorder recorder;
    std::string reason;
    ASSERT_TRUE(recorder.open(path, reason)) << reason;
    recorder.start("127.0.0.1");
    std::array<std::uint8_t, frame_datagram_size> datagram{};
    long allocations = 0;
    {
        testing::allocation_counter counter(std::this_thread::get_id());
        for (std::uint32_t frame = 1; frame <= 3000; ++frame) {
            // Only the low byte of the frame number is written, so it wraps every 256 frames;
            // frame 300 writes 44.
            datagram[frame_number_offset] = static_cast<std::uint8_t>(frame);
            recorder.frame_arrived(datagram, std::chrono::microseconds(frame * 16'667));
            recorder.key_sent(0x12, static_cast<std::uint8_t>(frame), sent_key_kind::answer,
                              std::chrono::microseconds(frame * 16'667 + 90));
            recorder.decided(*pipeline, 0, frame, 1, 0x02);
            recorder.decided(*pipeline, 1, frame, 2, 0x10);
            if (frame % 100 == 0) recorder.console_line(1, "WARNING: Latency 3!");
        }
        allocations = counter.allocations();
    }
    recorder.finish();
    EXPECT_EQ(allocations, 0);
    EXPECT_FALSE(recorder.left_out_so_far().any());
    std::remove(path.c_str());
}

}  // namespace
}  // namespace quorvane
