// The player's own recording, written by the player's recorder and read back through the
// format library, as the arcade's replay reads it.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include <gtest/gtest.h>

#include "format/player_file.hpp"
#include "record/believed_view.hpp"
#include "record/player_recorder.hpp"

namespace quorvane {
namespace {

using recording_format::frame_record;
using recording_format::player_recording;
using recording_format::read_file_bytes;
using recording_format::read_player_recording;

using std::chrono::microseconds;

std::string temp_path(const char* name) { return ::testing::TempDir() + name; }

// Bytes 0 to 39 hold number * 3 + i modulo 256, and then the frame-number and ping-echo bytes are
// written over them. For number 5, byte 0 is 15 and the echo is 3; for number 1 the echo wraps to
// 255.
std::array<std::uint8_t, frame_datagram_size> frame_datagram(std::uint8_t number) {
    std::array<std::uint8_t, frame_datagram_size> datagram{};
    for (std::size_t i = 0; i < 40; ++i) datagram[i] = static_cast<std::uint8_t>(number * 3 + i);
    datagram[frame_number_offset] = number;
    datagram[ping_echo_offset] = static_cast<std::uint8_t>(number - 2);
    return datagram;
}

// A short run written and read back: everything in its place.
TEST(recorder_file, reads_back_what_the_player_recorded) {
    const std::string path = temp_path("player_round_trip.rec");
    auto pipeline = std::make_unique<frame_pipeline>();
    {
        player_recorder recorder;
        std::string reason;
        ASSERT_TRUE(recorder.open(path, reason)) << reason;
        // The name given here is what the reader returns as the recording's server.
        recorder.start("game.example");
        recorder.console_line(1, "Connected to server.");
        for (std::uint8_t n = 1; n <= 5; ++n) {
            recorder.frame_arrived(frame_datagram(n), microseconds(1000 * n));
            recorder.key_sent(n, static_cast<std::uint8_t>(n + 10), sent_key_kind::answer,
                              microseconds(1000 * n + 50));
            recorder.decided(*pipeline, 0, n, 1, 0);
            // Thread 0 bids 1 on every frame, and so does thread 1 except on frame 3, where it
            // bids 2 with command 0x08; only that higher bid is expected back as an outbid.
            recorder.decided(*pipeline, 1, n, n == 3 ? 2 : 1, 0x08);
        }
        // A keep-alive after the five answers, so it is the sixth key and index 5 below.
        recorder.key_sent(9, 20, sent_key_kind::keep_alive, microseconds(7000));
        recorder.finish();
    }
    const player_recording read = read_player_recording(read_file_bytes(path));
    EXPECT_EQ(read.server, "game.example");
    EXPECT_FALSE(read.cut_short);
    EXPECT_FALSE(read.left_out.any());
    ASSERT_EQ(read.frames.size(), 5u);
    for (std::uint8_t n = 1; n <= 5; ++n) {
        const frame_record& frame = read.frames[n - 1u];
        EXPECT_EQ(frame.arrival, n);
        EXPECT_EQ(frame.time, 1000 * n);
        EXPECT_EQ(frame.datagram, frame_datagram(n)) << "frame " << int{n};
    }
    ASSERT_EQ(read.keys.size(), 6u);
    // Index 2 is the answer sent for n = 3: command 3, ping 3 + 10 = 13, time 1000 * 3 + 50 =
    // 3050.
    EXPECT_EQ(read.keys[2].command, 3);
    EXPECT_EQ(read.keys[2].ping, 13);
    EXPECT_EQ(read.keys[2].time, 3050);
    EXPECT_EQ(read.keys[5].kind, sent_key_kind::keep_alive);
    ASSERT_EQ(read.lines.size(), 1u);
    EXPECT_EQ(read.lines[0].text, "Connected to server.");
    EXPECT_EQ(read.lines[0].stream, 1);
    ASSERT_EQ(read.views.size(), 5u);
    // Five views for five frames; the fourth, index 3, must equal the view captured from the same
    // pipeline with arguments 4 and 0.
    believed_view expected = capture_believed_view(*pipeline, 4, 0);
    EXPECT_EQ(read.views[3], expected);
    ASSERT_EQ(read.outbids.size(), 1u) << "only the second thread's higher bid is an outbid";
    EXPECT_EQ(read.outbids[0].arrival, 3u);
    EXPECT_EQ(read.outbids[0].command, 0x08);

    // Cut inside its chunk, as a killed player leaves it: what is whole reads, and it says so.
    const auto size = std::filesystem::file_size(path);
    std::filesystem::resize_file(path, size - 5);
    const player_recording cut = read_player_recording(read_file_bytes(path));
    EXPECT_TRUE(cut.cut_short);
    // All five frames sit in the chunk the cut runs into, so none of them reads back.
    EXPECT_TRUE(cut.frames.empty());
    std::remove(path.c_str());
}

// A disk that falls behind, made by rings too small for what comes at once: what found no
// room is left out, and the recording says how much.
TEST(recorder_file, says_what_it_left_out_for_want_of_room) {
    const std::string path = temp_path("left_out_record.rec");
    constexpr std::uint32_t frames = 100;
    {
        // A hundred datagrams are pushed back to back into a network ring sized 4096, with no
        // pause for the disk to catch up.
        player_recorder recorder({.network = 4096, .views = 4096, .outbids = 4096});
        std::string reason;
        ASSERT_TRUE(recorder.open(path, reason)) << reason;
        recorder.start("game.example");
        for (std::uint32_t n = 1; n <= frames; ++n)
            recorder.frame_arrived(frame_datagram(static_cast<std::uint8_t>(n)), microseconds(1000 * n));
        recorder.finish();
    }
    const player_recording read = read_player_recording(read_file_bytes(path));
    EXPECT_GT(read.left_out.frames, 0u);
    // The frames read back and those counted as left out add up to the hundred sent.
    EXPECT_EQ(read.frames.size() + read.left_out.frames, frames);
    for (const frame_record& frame : read.frames)
        EXPECT_EQ(frame.datagram, frame_datagram(static_cast<std::uint8_t>(frame.arrival))) << frame.arrival;
    std::remove(path.c_str());
}

TEST(recorder_file, a_path_that_cannot_be_written_is_refused_with_its_reason) {
    // A folder that does not exist, and /dev/full, where writes fail for want of space: open is
    // expected to refuse both, give a reason and stay closed.
    for (const std::string& path : {temp_path("no-such-folder/player.rec"), std::string("/dev/full")}) {
        player_recorder recorder;
        std::string reason;
        EXPECT_FALSE(recorder.open(path, reason)) << path;
        EXPECT_FALSE(reason.empty()) << path;
        EXPECT_FALSE(recorder.is_open()) << path;
    }
}

}  // namespace
}  // namespace quorvane
