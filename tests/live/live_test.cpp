// The player's side of the live page: its count of score and ships, its feed from the
// recorder's records, and the shapes it draws the frames with.

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "format/player_file.hpp"
#include "live/game_reckoning.hpp"
#include "live/player_feed.hpp"
#include "live/stand_in_shapes.hpp"
#include "record/player_recorder.hpp"
#include "screen/display_list_decoder.hpp"

namespace quorvane {
namespace {

namespace format = recording_format;
using format::believed_track;
using format::believed_view;

believed_view view_of(std::int64_t frame, std::initializer_list<believed_track> tracks) {
    believed_view view;
    view.frame = frame;
    for (const believed_track& track : tracks) view.tracks[view.track_count++] = track;
    return view;
}

decoded_frame frame_of(std::initializer_list<screen_object> objects, bool ship_directed = false) {
    decoded_frame frame;
    frame.objects.assign(objects);
    frame.direction_valid = ship_directed ? 1 : 0;
    return frame;
}

TEST(game_reckoning, scores_each_rock_that_turned_into_an_explosion_by_its_size) {
    const struct {
        const char* what;
        believed_track before;
        believed_track after;
        std::int32_t points;
    } cases[] = {
        {"large rock shot", {3, 100, 2, 0, 0, 0, 0}, {3, 60, 2, 0, 0, 0, 0}, 20},
        {"medium rock shot", {3, 100, 1, 0, 0, 0, 0}, {3, 60, 1, 0, 0, 0, 0}, 50},
        {"small rock shot", {3, 100, 0, 0, 0, 0, 0}, {3, 1, 0, 0, 0, 0, 0}, 100},
        {"an explosion burning on", {3, 60, 0, 0, 0, 0, 0}, {3, 50, 0, 0, 0, 0, 0}, 0},
        {"a rock still whole", {3, 100, 0, 0, 0, 0, 0}, {3, 100, 0, 8, 0, 0, 0}, 0},
        {"a track given up", {3, 100, 0, 0, 0, 0, 0}, {4, 100, 0, 0, 0, 0, 0}, 0},
    };
    for (const auto& c : cases) {
        game_reckoning reckoning;
        reckoning.see_view(view_of(1, {c.before}));
        reckoning.see_view(view_of(2, {c.after}));
        EXPECT_EQ(reckoning.score(), c.points) << c.what;
    }
}

TEST(game_reckoning, scores_an_intruder_that_vanished_into_an_explosion_by_its_scale) {
    const struct {
        const char* what;
        std::int32_t scale;
        screen_object after;
        std::int32_t points;
    } cases[] = {
        {"small intruder shot", 14, {505, 498, object_kind::explosion_1, 14}, 1000},
        {"large intruder shot", 15, {490, 510, object_kind::explosion_4, 15}, 200},
        {"intruder gone off the field", 15, {100, 100, object_kind::explosion_1, 15}, 0},
        {"intruder still there", 14, {500, 500, object_kind::intruder, 14}, 0},
    };
    for (const auto& c : cases) {
        game_reckoning reckoning;
        reckoning.see_frame(frame_of({{500, 500, object_kind::intruder, c.scale}}));
        reckoning.see_frame(frame_of({c.after}));
        EXPECT_EQ(reckoning.score(), c.points) << c.what;
    }
}

TEST(game_reckoning, counts_a_ship_lost_once_its_wreck_lasts) {
    const screen_object ship{500, 500, object_kind::ship, 0};
    game_reckoning reckoning;
    EXPECT_EQ(reckoning.ships_left(), 3);
    reckoning.see_frame(frame_of({ship}, true));
    // A wreck of two frames, then the ship whole again: a glitch, not a loss.
    reckoning.see_frame(frame_of({ship}));
    reckoning.see_frame(frame_of({ship}));
    reckoning.see_frame(frame_of({ship}, true));
    EXPECT_EQ(reckoning.ships_lost(), 0);
    // Hyperspace: the ship gone, then back whole.
    reckoning.see_frame(frame_of({}));
    reckoning.see_frame(frame_of({ship}, true));
    EXPECT_EQ(reckoning.ships_lost(), 0);
    for (int i = 0; i < 60; ++i) reckoning.see_frame(frame_of({ship}));
    EXPECT_EQ(reckoning.ships_lost(), 1);
    EXPECT_EQ(reckoning.ships_left(), 2);
}

TEST(game_reckoning, gives_a_ship_every_ten_thousand_points) {
    game_reckoning reckoning;
    for (int shot = 0; shot < 100; ++shot) {
        reckoning.see_view(view_of(2 * shot, {{0, 100, 0, 0, 0, 0, 0}}));
        reckoning.see_view(view_of(2 * shot + 1, {{0, 50, 0, 0, 0, 0, 0}}));
    }
    EXPECT_EQ(reckoning.score(), 10'000);
    EXPECT_EQ(reckoning.ships_left(), 4);
}

// --- The feed -------------------------------------------------------------------------------

// Records as the recorder's thread takes them off the rings.
class feed_records : public testing::Test {
protected:
    feed_records()
        : feed_([this](std::span<const std::uint8_t> bytes) { published_.push_back(live_feed::read_frame(bytes)); }) {}

    template <typename record>
    void take(const record& written) {
        std::array<std::uint8_t, format::largest_player_record> room{};
        format::byte_writer out(room);
        format::write_record(out, written);
        feed_.take(out.written());
    }
    // Frame `arrival` with the frame number and ping echo given, at `time` microseconds.
    void frame(std::uint32_t arrival, std::uint8_t number, std::uint8_t echo, std::int64_t time) {
        format::frame_record record{arrival, time, {}};
        record.datagram[0] = 0x00;
        record.datagram[1] = 0xB0;  // a halt: an empty list
        record.datagram[frame_number_offset] = number;
        record.datagram[ping_echo_offset] = echo;
        take(record);
    }
    void answer(std::uint8_t command, std::uint8_t ping, std::int64_t time) {
        take(format::key_record{time, command, ping, format::sent_key_kind::answer});
    }

    std::vector<live_feed::frame_message> published_;
    player_feed feed_;
};

TEST_F(feed_records, publishes_the_frame_the_newest_view_was_made_of_with_the_view) {
    frame(1, 1, 0, 1000);
    answer(0x02, 1, 1100);
    frame(2, 2, 0, 17'667);
    answer(0x10, 2, 17'800);
    take(view_of(1, {{0, 100, 2, 800, 900, 1, -1}}));
    feed_.pass_done();
    ASSERT_EQ(published_.size(), 1u);
    EXPECT_EQ(published_[0].frame, 1u);
    EXPECT_EQ(published_[0].keys, 0x02);
    ASSERT_TRUE(published_[0].has_view);
    EXPECT_EQ(published_[0].view.frame, 1);
    EXPECT_EQ(published_[0].view.tracks[0].x, 800);
    // No newer view: nothing new to show, and the frame is not shown twice.
    feed_.pass_done();
    EXPECT_EQ(published_.size(), 1u);
    take(view_of(2, {}));
    feed_.pass_done();
    ASSERT_EQ(published_.size(), 2u);
    EXPECT_EQ(published_[1].frame, 2u);
    EXPECT_EQ(published_[1].keys, 0x10);
}

TEST_F(feed_records, publishes_the_newest_frame_bare_where_no_view_keeps_up) {
    for (std::uint32_t n = 1; n <= 6; ++n) frame(n, static_cast<std::uint8_t>(n), 0, 1000 + 16'667 * n);
    feed_.pass_done();
    ASSERT_EQ(published_.size(), 1u);
    EXPECT_EQ(published_[0].frame, 6u);
    EXPECT_FALSE(published_[0].has_view);
}

TEST_F(feed_records, counts_frames_missing_and_late_and_measures_the_round_trip) {
    constexpr std::int64_t period = 16'667;
    std::int64_t time = 0;
    std::uint8_t number = 0;
    // Ten frames on time, each answered with the ping of its number and echoed by the next.
    for (std::uint32_t n = 1; n <= 10; ++n) {
        time += period;
        ++number;
        frame(n, number, static_cast<std::uint8_t>(number - 1), time);
        answer(0, number, time + 200);
    }
    // Two frames never came, then one came on its time; then one a whole period late.
    time += 3 * period;
    number = static_cast<std::uint8_t>(number + 3);
    frame(11, number, 10, time);
    time += 2 * period;
    ++number;
    frame(12, number, 10, time);  // the same echo again: the first one measured it
    // A duplicate of an older frame tells nothing new.
    frame(13, static_cast<std::uint8_t>(number - 1), 0, time + 10);
    feed_.pass_done();
    ASSERT_EQ(published_.size(), 1u);
    const live_feed::frame_message& last = published_[0];
    EXPECT_EQ(last.frame, 12u);
    EXPECT_EQ(last.missing, 2u);
    EXPECT_EQ(last.late, 1u);
    // Frame 10's answer (ping 10) left 200 us after it; frame 11 echoes it 3 periods later.
    EXPECT_EQ(last.round_trip_us, 3 * period - 200);
}

// The recorder's thread tells the feed every record, with or without a file.
TEST(player_feed, hears_the_player_through_the_recorders_rings_without_a_file) {
    std::vector<live_feed::frame_message> published;
    player_feed feed([&](std::span<const std::uint8_t> bytes) { published.push_back(live_feed::read_frame(bytes)); });
    {
        player_recorder recorder;
        recorder.open_without_file(watching_rooms);
        recorder.listen(&feed);
        recorder.start("game.example");
        std::array<std::uint8_t, frame_datagram_size> datagram{};
        datagram[1] = 0xB0;
        for (std::uint8_t n = 1; n <= 3; ++n) {
            datagram[frame_number_offset] = n;
            recorder.frame_arrived(datagram, std::chrono::microseconds(16'667 * n));
            recorder.key_sent(n, n, sent_key_kind::answer, std::chrono::microseconds(16'667 * n + 100));
        }
        recorder.finish();
        EXPECT_FALSE(recorder.is_open());
    }
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.back().frame, 3u);
    EXPECT_EQ(published.back().keys, 3);
}

// --- The shapes -----------------------------------------------------------------------------

TEST(stand_in_shapes, draws_each_known_call_in_short_vectors_that_end_before_the_next_shape) {
    const live_feed::vector_memory& memory = stand_in_shapes();
    // The known calls in address order, and where the next one begins.
    const std::array<std::uint16_t, 10> addresses = {0x880, 0x896, 0x8B5, 0x8D0, 0x8F3, 0x8FF, 0x90D, 0x91A, 0x929, 0x960};
    for (std::size_t i = 0; i + 1 < addresses.size(); ++i) {
        std::uint16_t at = addresses[i];
        int x = 0, y = 0, drawn = 0;
        while (memory[at] != 0xD000) {
            ASSERT_LT(at, addresses[i + 1]) << std::hex << addresses[i];
            const std::uint16_t word = memory[at++];
            ASSERT_EQ(word >> 12, 0xF) << std::hex << addresses[i];  // short vectors only
            x += (word & 0x8 ? -1 : 1) * (word & 7);
            y += (word & 0x800 ? -1 : 1) * ((word >> 8) & 7);
            EXPECT_LE(std::abs(x), 7) << std::hex << addresses[i];
            EXPECT_LE(std::abs(y), 7) << std::hex << addresses[i];
            if (((word >> 4) & 0xF) != 0) ++drawn;
        }
        EXPECT_GE(drawn, 4) << std::hex << addresses[i];
    }
    // A rock's outline is the same turned half round: drawn around its position, which is
    // where a watcher sees the rock (and where the page's test looks for it).
    for (const std::uint16_t rock : {0x8F3, 0x8FF, 0x90D, 0x91A}) {
        std::vector<std::pair<int, int>> corners;
        int x = 0, y = 0;
        for (std::uint16_t at = rock; memory[at] != 0xD000; ++at) {
            x += (memory[at] & 0x8 ? -1 : 1) * (memory[at] & 7);
            y += (memory[at] & 0x800 ? -1 : 1) * ((memory[at] >> 8) & 7);
            corners.emplace_back(x, y);
        }
        for (const auto& [cx, cy] : corners)
            EXPECT_NE(std::find(corners.begin(), corners.end(), std::pair(-cx, -cy)), corners.end())
                << std::hex << rock << std::dec << " corner " << cx << ", " << cy;
    }
    // A call the player does not know (a digit, the ships left) draws nothing.
    EXPECT_EQ(memory[0xA00], 0xD000);
}

}  // namespace
}  // namespace quorvane
