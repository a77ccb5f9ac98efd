/*
 * Tests that recording_writer writes to an in-memory binary stream and read_recording gives back
 * each game's header, frames, keys, names, views, losses and summary. Further tests check that a
 * cut-short stream keeps its whole records and that foreign or corrupt input is refused. Older
 * versions are read by setting byte 7 of the file, and a stream without a variant record is built
 * by inflating one game, editing its records and deflating them again. Two tests also run the
 * game_host and the writer twice to check recorded losses and byte-for-byte repeatability.
 */
#include "arcade/server/recording.hpp"

#include <sstream>

#include <gtest/gtest.h>
#include <zlib.h>

#include "arcade/server/server_game.hpp"

namespace arcade {
namespace {

// Frame datagram whose bytes 2..39 vary with the frame, so every frame's content differs. A few
// fixed bytes are set, the frame number and the previous frame's number go at their offsets, and
// the rest stays zero.
std::array<std::uint8_t, frame_datagram_size> datagram_for(std::int64_t frame) {
    std::array<std::uint8_t, frame_datagram_size> datagram{};
    datagram[0] = 0x01;
    datagram[1] = 0xE0;
    for (std::size_t i = 2; i < 40; ++i) datagram[i] = static_cast<std::uint8_t>(frame * 7 + i);
    datagram[3] = 0xB0;
    datagram[frame_number_offset] = static_cast<std::uint8_t>(frame);
    datagram[ping_echo_offset] = static_cast<std::uint8_t>(frame - 1);
    return datagram;
}

// Sets every summary field from the game number so a round trip checks each field. ignored_foreign
// is 5,000,000,000, above 32 bits, so reading it back unchanged shows the count keeps 64 bits.
game_summary summary_for(std::int32_t game, std::int64_t frames) {
    game_summary summary;
    summary.game = game;
    summary.seed = 40 + static_cast<std::uint32_t>(game);
    summary.variant = game + 1;
    summary.player = "Quorvane";
    summary.end = game_end::ships;
    summary.frames = frames;
    summary.score = -5 + 1000 * game;
    summary.ships_lost = 3;
    summary.waves = 2;
    summary.shots_fired = 77;
    summary.hits = 12;
    summary.late_frames = 4;
    summary.key_datagrams = frames + 1;
    summary.ignored_foreign = 5'000'000'000;
    summary.ignored_malformed = 6;
    return summary;
}

// The ships each game of write_games loses: frame and cause.
const std::vector<recorded_loss> losses_written = {
    {40, loss_cause::rock}, {150, loss_cause::intruder_shot}, {151, loss_cause::own_shot}, {299, loss_cause::intruder}};

// Writes `games` games of 300 frames, a key after each frame, the name at frame 1 and the
// losses of losses_written.
std::string write_games(std::int32_t games) {
    std::ostringstream out(std::ios::binary);
    recording_writer writer(out);
    for (std::int32_t game = 1; game <= games; ++game) {
        writer.begin_game({game, 40 + static_cast<std::uint32_t>(game), 18000, 60, game + 1});
        // The key at frame 0 plus one after each of the 300 frames gives the 301 keys the reader
        // expects.
        writer.add_key(0, {0, 0});
        for (std::int64_t frame = 1; frame <= 300; ++frame) {
            const auto datagram = datagram_for(frame);
            writer.add_frame(frame, static_cast<std::uint8_t>(frame & 0x1F), static_cast<std::int32_t>(frame * 10),
                             3, datagram);
            if (frame == 1) writer.add_name(1, player_name{'Q', 'u', 'o'});
            // Each loss is added right after its frame's record, at frames 40, 150, 151 and 299.
            for (const recorded_loss& loss : losses_written)
                if (loss.frame == frame) writer.add_loss(loss.frame, loss.cause);
            writer.add_key(frame, {static_cast<std::uint8_t>(frame & 0x1F), static_cast<std::uint8_t>(frame)});
        }
        writer.end_game(summary_for(game, 300));
    }
    return std::move(out).str();
}

TEST(recording, reads_back_every_record_of_every_game) {
    const std::string bytes = write_games(2);
    std::istringstream in(bytes, std::ios::binary);
    const std::vector<recorded_game> games = read_recording(in);
    ASSERT_EQ(games.size(), 2u);
    for (std::int32_t g = 0; g < 2; ++g) {
        const recorded_game& game = games[static_cast<std::size_t>(g)];
        EXPECT_TRUE(game.complete);
        EXPECT_EQ(game.header, (recording_header{g + 1, 41 + static_cast<std::uint32_t>(g), 18000, 60, g + 2}));
        EXPECT_EQ(game.summary, summary_for(g + 1, 300));
        ASSERT_EQ(game.frames.size(), 300u);
        ASSERT_EQ(game.keys.size(), 301u);
        ASSERT_EQ(game.names.size(), 1u);
        EXPECT_EQ(game.names[0].name[2], 'o');
        EXPECT_TRUE(game.losses_recorded);
        EXPECT_EQ(game.losses, losses_written);
        for (std::int64_t frame = 1; frame <= 300; ++frame) {
            const recorded_frame& record = game.frames[static_cast<std::size_t>(frame - 1)];
            EXPECT_EQ(record.index, frame);
            EXPECT_EQ(record.buttons, frame & 0x1F);
            EXPECT_EQ(record.score, frame * 10);
            EXPECT_EQ(record.ships_left, 3);
            EXPECT_EQ(record.datagram, datagram_for(frame));
            EXPECT_EQ(record.frame_number(), static_cast<std::uint8_t>(frame));
            // keys[0] is the frame-0 key, so frame n's key sits at index n.
            EXPECT_EQ(game.keys[static_cast<std::size_t>(frame)],
                      (recorded_key{frame, {static_cast<std::uint8_t>(frame & 0x1F), static_cast<std::uint8_t>(frame)}}));
        }
    }
    // Mostly-empty display lists compress well: far below the raw 300 kB a game.
    EXPECT_LT(bytes.size(), 60'000u);
}

TEST(recording, file_cut_short_keeps_what_was_written) {
    const std::string bytes = write_games(2);
    // Keeping three quarters of two equal games leaves the first whole and cuts into the second's
    // frames. The reader returns the second as incomplete, with only the frames fully read and in
    // order.
    std::istringstream in(bytes.substr(0, bytes.size() * 3 / 4), std::ios::binary);
    const std::vector<recorded_game> games = read_recording(in);
    ASSERT_EQ(games.size(), 2u);
    EXPECT_TRUE(games[0].complete);
    EXPECT_FALSE(games[1].complete);
    EXPECT_GT(games[1].frames.size(), 0u);
    EXPECT_LT(games[1].frames.size(), 300u);
    for (std::size_t i = 0; i < games[1].frames.size(); ++i)
        EXPECT_EQ(games[1].frames[i].datagram, datagram_for(static_cast<std::int64_t>(i + 1)));
}

TEST(recording, rejects_what_is_not_a_recording) {
    const std::string good = write_games(1);
    std::string wrong_magic = good;
    wrong_magic[0] = 'X';
    std::string corrupt = good;
    // Flipping bytes 20..59 damages the compressed data after the magic. Together with a changed
    // first byte and a three-byte input, this gives three inputs the reader must refuse with
    // recording_error.
    for (std::size_t i = 20; i < 60; ++i) corrupt[i] = static_cast<char>(corrupt[i] ^ 0x5A);
    for (const std::string& bytes : {wrong_magic, corrupt, std::string("arc")}) {
        std::istringstream in(bytes, std::ios::binary);
        EXPECT_THROW(read_recording(in), recording_error);
    }
}

// A recording from before variants has no variant record: its games were played on variant 0.
TEST(recording, game_without_a_variant_record_was_played_on_variant_zero) {
    const std::string bytes = write_games(1);
    // One game's stream after the magic: inflate it, take the variant record out, deflate it.
    std::string records(1 << 20, '\0');
    uLongf records_size = static_cast<uLongf>(records.size());
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(records.data()), &records_size,
                         reinterpret_cast<const Bytef*>(bytes.data() + recording_magic.size()),
                         static_cast<uLong>(bytes.size() - recording_magic.size())),
              Z_OK);
    records.resize(records_size);
    // Offset 21 is the header's tag byte plus its 4 + 4 + 8 + 4 bytes. The variant record that
    // follows is the tag 'V' and one byte, 2 for game 1, and both bytes are erased.
    constexpr std::size_t variant_at = 1 + 4 + 4 + 8 + 4;
    ASSERT_EQ(records[variant_at], 'V');
    EXPECT_EQ(records[variant_at + 1], 2);
    records.erase(variant_at, 2);
    // compressBound gives the most room compress can need for this input.
    std::string old(compressBound(static_cast<uLong>(records.size())), '\0');
    uLongf old_size = static_cast<uLongf>(old.size());
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(old.data()), &old_size,
                       reinterpret_cast<const Bytef*>(records.data()), static_cast<uLong>(records.size())),
              Z_OK);
    old.resize(old_size);
    // The unchanged magic goes back in front of the re-deflated game.
    old.insert(0, bytes.substr(0, recording_magic.size()));

    std::istringstream in(old, std::ios::binary);
    const std::vector<recorded_game> games = read_recording(in);
    ASSERT_EQ(games.size(), 1u);
    EXPECT_TRUE(games[0].complete);
    EXPECT_EQ(games[0].header, (recording_header{1, 41, 18000, 60, 0}));
    EXPECT_EQ(games[0].summary.variant, 0);
    EXPECT_EQ(games[0].frames.size(), 300u);

    // A variant record anywhere but right after the header is malformed: here, before the
    // summary (its tag, 86 bytes and the 8 of the name).
    const std::size_t summary_at = records.size() - 95;
    ASSERT_EQ(records[summary_at], 'S');
    records.insert(summary_at, std::string{'V', '\1'});
    std::string misplaced(compressBound(static_cast<uLong>(records.size())), '\0');
    uLongf misplaced_size = static_cast<uLongf>(misplaced.size());
    ASSERT_EQ(compress(reinterpret_cast<Bytef*>(misplaced.data()), &misplaced_size,
                       reinterpret_cast<const Bytef*>(records.data()), static_cast<uLong>(records.size())),
              Z_OK);
    misplaced.resize(misplaced_size);
    misplaced.insert(0, bytes.substr(0, recording_magic.size()));
    std::istringstream misplaced_in(misplaced, std::ios::binary);
    EXPECT_THROW(read_recording(misplaced_in), recording_error);
}

// Fills every field of a view from the frame and gives it `tracks` tracks, each with values
// varying by index, so a mix-up between frames or tracks shows.
believed_view view_for(std::int64_t frame, std::uint8_t tracks) {
    believed_view view;
    view.frame = frame;
    view.ship_tracked = frame % 2 == 0;
    view.ship_x = 4192 + static_cast<std::int32_t>(frame);
    view.ship_y = 3168;
    view.ship_vx = -300;
    view.ship_vy = 70000;
    view.heading_min = 253;
    view.heading_max = 3;
    view.intruder_visible = true;
    view.intruder_x = 8191;
    view.intruder_y = 12;
    view.intruder_dx = -16;
    view.intruder_dy = 16;
    view.has_target = true;
    view.target = believed_target_intruder;
    view.target_urgency = 950;
    view.expects_hit = true;
    view.fire_frame = frame + 3;
    view.hit_frame = frame + 40;
    view.hit_target = 26;
    view.hit_x = 100;
    view.hit_y = 6100;
    view.track_count = tracks;
    for (std::uint8_t i = 0; i < tracks; ++i) {
        view.tracks[i] = {static_cast<std::uint8_t>(26 - i), static_cast<std::int8_t>(i == 0 ? 100 : 37), 2,
                          i * 300, 6143 - i, -31 + i, 31 - i};
    }
    return view;
}

TEST(recording, player_views_read_back_between_the_frames) {
    std::ostringstream out(std::ios::binary);
    recording_writer writer(out);
    writer.begin_game({1, 7, 100, 0});
    for (std::int64_t frame = 1; frame <= 3; ++frame) {
        writer.add_frame(frame, 0, 0, 3, datagram_for(frame));
        // Frame 2 uses a full set of believed_track_room tracks; frames 1 and 3 use one and three.
        writer.add_view(view_for(frame, static_cast<std::uint8_t>(frame == 2 ? believed_track_room : frame)));
    }
    writer.end_game(summary_for(1, 3));
    std::istringstream in(std::move(out).str(), std::ios::binary);
    const std::vector<recorded_game> games = read_recording(in);
    ASSERT_EQ(games.size(), 1u);
    ASSERT_EQ(games[0].views.size(), 3u);
    for (std::int64_t frame = 1; frame <= 3; ++frame)
        EXPECT_EQ(games[0].views[static_cast<std::size_t>(frame - 1)],
                  view_for(frame, static_cast<std::uint8_t>(frame == 2 ? believed_track_room : frame)));
}

// Files of versions 1 and 2, from before the player's views and the losses, are read as they
// were, with no losses known; a version that is not known here is refused.
TEST(recording, reads_older_versions_and_refuses_unknown_ones) {
    std::string bytes = write_games(1);
    // Byte 7 holds the version. Read as version 1, the same bytes still give all 300 frames, but
    // no views and losses_recorded false.
    bytes[7] = 1;
    std::istringstream old(bytes, std::ios::binary);
    const std::vector<recorded_game> games = read_recording(old);
    ASSERT_EQ(games.size(), 1u);
    EXPECT_EQ(games[0].frames.size(), 300u);
    EXPECT_TRUE(games[0].views.empty());
    EXPECT_FALSE(games[0].losses_recorded);

    std::ostringstream out(std::ios::binary);
    {
        recording_writer writer(out);
        writer.begin_game({1, 7, 100, 0});
        writer.add_frame(1, 0, 0, 3, datagram_for(1));
        writer.add_view(view_for(1, 2));
        writer.end_game(summary_for(1, 1));
    }
    std::string version_two = std::move(out).str();
    // As version 2 the view is read, but losses stay unrecorded and empty.
    version_two[7] = 2;
    std::istringstream two(version_two, std::ios::binary);
    const std::vector<recorded_game> games_two = read_recording(two);
    ASSERT_EQ(games_two.size(), 1u);
    EXPECT_EQ(games_two[0].views.size(), 1u);
    EXPECT_FALSE(games_two[0].losses_recorded);
    EXPECT_TRUE(games_two[0].losses.empty());

    // Version 0 and one past recording_version are both refused.
    for (const char version : {char{0}, static_cast<char>(recording_version + 1)}) {
        bytes[7] = version;
        std::istringstream in(bytes, std::ios::binary);
        EXPECT_THROW(read_recording(in), recording_error);
    }
}

TEST(recording, a_loss_of_an_unknown_cause_is_malformed) {
    std::ostringstream out(std::ios::binary);
    {
        recording_writer writer(out);
        writer.begin_game({1, 7, 100, 0});
        writer.add_frame(1, 0, 0, 3, datagram_for(1));
        // The writer accepts loss_causes as a cause value; the reader treats it as malformed.
        writer.add_loss(1, static_cast<loss_cause>(loss_causes));
        writer.end_game(summary_for(1, 1));
    }
    std::istringstream in(std::move(out).str(), std::ios::binary);
    EXPECT_THROW(read_recording(in), recording_error);
}

// A game run by the host records each ship it loses after that frame's record, with the
// cause; the server and the match runner both record their games so.
TEST(recording, the_host_records_each_loss_with_its_frame_and_cause) {
    struct loss_case {
        loss_cause cause;
        void (*set_up)(world&);
    };
    // Each case puts a rock, a shot or the intruder at the ship's position.
    const loss_case cases[] = {
        {loss_cause::rock, [](world& w) { w.rocks[0] = {w.ship.x, w.ship.y, 0, 0, rock_alive, 1, 2}; }},
        {loss_cause::intruder_shot, [](world& w) { w.shots[0] = {w.ship.x, w.ship.y, 0, 0, 30}; }},
        {loss_cause::own_shot, [](world& w) { w.shots[3] = {w.ship.x, w.ship.y, 0, 0, 30}; }},
        {loss_cause::intruder, [](world& w) {
             w.intruder.present = true;
             w.intruder.large = true;
             w.intruder.x = w.ship.x;
             w.intruder.y = w.ship.y;
         }},
    };
    for (const loss_case& c : cases) {
        SCOPED_TRACE(loss_cause_name(c.cause));
        std::ostringstream out(std::ios::binary);
        {
            recording_writer writer(out);
            writer.begin_game({1, 3, 100, 0});
            game_host host(3, 100, &writer);
            std::array<std::uint8_t, frame_datagram_size> datagram{};
            // Five ticks with no hazard placed.
            for (int f = 0; f < 5; ++f) host.tick(datagram);  // no loss in these
            world& w = host.mutable_game().mutable_state();
            w.rocks[20] = {100, 100, 0, 0, rock_alive, 0, 0};  // keeps waves and the intruder away
            w.intruder.next_timer = 100000;
            c.set_up(w);
            // The loss comes on the first of these ticks, frame 6, and the summary then counts one
            // ship lost.
            for (int f = 0; f < 5; ++f) host.tick(datagram);
            game_summary summary;
            host.fill_summary(summary);
            writer.end_game(summary);
        }
        std::istringstream in(std::move(out).str(), std::ios::binary);
        const std::vector<recorded_game> games = read_recording(in);
        ASSERT_EQ(games.size(), 1u);
        EXPECT_EQ(games[0].losses, (std::vector<recorded_loss>{{6, c.cause}}));
        EXPECT_EQ(games[0].summary.ships_lost, 1);
    }
}

TEST(recording, same_records_same_bytes) {
    // Writing the same games twice gives identical bytes, so nothing in the output varies between
    // runs of the same records.
    EXPECT_EQ(write_games(1), write_games(1));
}

}  // namespace
}  // namespace arcade
