// The recording files' bytes: each record read back as written, and what a reader refuses.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "format/believed_view.hpp"
#include "format/bytes.hpp"
#include "format/player_file.hpp"

namespace recording_format {
namespace {

// Sets every field of the view away from its default and fills `tracks` tracks with values derived
// from k, so that each track differs. For example, k = 0 gives {26, 37, 0, 0, 0, -5, 5} and k = 1
// gives {25, 100, 1, 10, -20, -4, 4}.
believed_view view_with(std::uint8_t tracks) {
    believed_view view;
    view.frame = 1234;
    view.ship_tracked = true;
    view.ship_x = -5000;
    view.ship_y = 7000;
    view.ship_vx = -300;
    view.ship_vy = 260;
    view.heading_min = 12;
    view.heading_max = 14;
    view.intruder_visible = true;
    view.intruder_x = 100;
    view.intruder_y = -200;
    view.intruder_dx = 16;
    view.intruder_dy = -8;
    for (std::uint8_t k = 0; k < tracks; ++k) {
        view.tracks[k] = {static_cast<std::uint8_t>(26 - k), static_cast<std::int8_t>(k % 2 ? 100 : 37),
                          static_cast<std::uint8_t>(k % 3), 10 * k, -20 * k, k - 5, 5 - k};
    }
    // The count is set after the tracks, and it bounds how many tracks the body carries.
    view.track_count = tracks;
    view.has_target = true;
    view.target = believed_target_intruder;
    view.target_urgency = 950;
    view.expects_hit = true;
    view.fire_frame = 1236;
    view.hit_frame = 1260;
    view.hit_target = 3;
    view.hit_x = -1;
    view.hit_y = 65000;
    return view;
}

// Records written one after another into a chunk's bytes.
class chunk_builder {
public:
    template <typename record>
    chunk_builder& add(const record& written) {
        // The room is the size of the largest record, so a record that outgrows
        // largest_player_record fails the EXPECT below.
        std::array<std::uint8_t, largest_player_record> room{};
        byte_writer out(room);
        write_record(out, written);
        EXPECT_FALSE(out.overflowed());
        bytes_.insert(bytes_.end(), out.written().begin(), out.written().end());
        return *this;
    }
    // Appends bytes unchecked, for records no writer would produce.
    chunk_builder& raw(std::initializer_list<std::uint8_t> bytes) {
        bytes_.insert(bytes_.end(), bytes);
        return *this;
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// A player's file of the given chunks, each compressed whole after its head.
std::vector<std::uint8_t> player_file(std::initializer_list<std::vector<std::uint8_t>> chunks) {
    // The magic already carries the version bytes, so the file starts valid.
    std::vector<std::uint8_t> file(player_file_magic.begin(), player_file_magic.end());
    for (const std::vector<std::uint8_t>& records : chunks) {
        // compressBound is the worst-case size; compress lowers length to the actual size, and
        // only that many bytes are appended.
        uLongf length = compressBound(static_cast<uLong>(records.size()));
        std::vector<std::uint8_t> compressed(length);
        EXPECT_EQ(compress(compressed.data(), &length, records.data(), static_cast<uLong>(records.size())), Z_OK);
        std::array<std::uint8_t, chunk_head_size> head{};
        write_chunk_head(head, static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(records.size()));
        file.insert(file.end(), head.begin(), head.end());
        file.insert(file.end(), compressed.begin(), compressed.begin() + static_cast<std::ptrdiff_t>(length));
    }
    return file;
}

frame_record frame_numbered(std::uint32_t arrival) {
    // Datagram byte i is i * arrival mod 256, so frames 1 and 2 differ in most bytes, and the time
    // is 1000 * arrival.
    frame_record frame{arrival, 1000 * arrival, {}};
    for (std::size_t i = 0; i < frame.datagram.size(); ++i) frame.datagram[i] = static_cast<std::uint8_t>(i * arrival);
    return frame;
}

TEST(view_body, reads_back_as_written_with_none_and_every_track) {
    // Covers no tracks, one track and a full table.
    for (const std::uint8_t tracks : {std::uint8_t{0}, std::uint8_t{1}, static_cast<std::uint8_t>(believed_track_room)}) {
        const believed_view view = view_with(tracks);
        std::array<std::uint8_t, view_largest_body> room{};
        byte_writer out(room);
        write_view_body(out, view);
        // The body grows by exactly view_track_body per track.
        EXPECT_EQ(out.size(), view_fixed_body + tracks * view_track_body);
        byte_reader in(out.written(), "test");
        believed_view read;
        ASSERT_TRUE(read_view_body(in, read));
        EXPECT_EQ(read, view) << int{tracks} << " tracks";
        EXPECT_TRUE(in.at_end());
    }
}

TEST(view_body, cut_short_reads_nothing_and_too_many_tracks_is_malformed) {
    std::array<std::uint8_t, view_largest_body> room{};
    byte_writer out(room);
    write_view_body(out, view_with(3));
    // The cuts are: nothing at all, one byte short of the fixed part, and two of the three tracks
    // present.
    for (const std::size_t cut : {std::size_t{0}, view_fixed_body - 1, view_fixed_body + 2 * view_track_body}) {
        byte_reader in(out.written().first(cut), "test");
        believed_view read = view_with(1);
        EXPECT_FALSE(read_view_body(in, read)) << cut;
        EXPECT_EQ(in.position(), 0u) << "the reader stays where the record began";
        EXPECT_EQ(read, view_with(1)) << "the view is left as it was";
    }
    std::array<std::uint8_t, view_largest_body> bad = room;
    // A count above believed_track_room is malformed rather than short, so the read throws instead
    // of returning false.
    bad[view_fixed_body - 1] = believed_track_room + 1;  // the track count
    // first(out.size()) keeps the full length written for three tracks, so only the count is
    // wrong.
    byte_reader in(std::span<const std::uint8_t>(bad).first(out.size()), "test");
    believed_view read;
    EXPECT_THROW(read_view_body(in, read), recording_error);
}

TEST(bytes, a_writer_never_writes_past_its_room_and_a_reader_never_reads_past_the_end) {
    std::array<std::uint8_t, 5> room{};
    byte_writer out(room);
    // Fills 4 of the 5 bytes; the u16 then fits only its low byte 0x05.
    out.u32(0x04030201);
    EXPECT_FALSE(out.overflowed());
    out.u16(0x0605);
    EXPECT_TRUE(out.overflowed());
    EXPECT_EQ(out.size(), 5u);
    EXPECT_EQ(room, (std::array<std::uint8_t, 5>{1, 2, 3, 4, 5}));

    byte_reader in(out.written(), "player recording");
    EXPECT_EQ(in.u32(), 0x04030201u);
    try {
        // After the u32 only one of the five bytes is left, so a u16 needs two and throws.
        in.u16();
        FAIL() << "a read past the end";
    } catch (const recording_error& error) {
        EXPECT_STREQ(error.what(), "player recording: record cut short");
    }
}

TEST(player_file, every_record_reads_back_across_chunks) {
    const frame_record first = frame_numbered(1);
    frame_record second = frame_numbered(2);
    // The second frame as the recorder writes it after another in the same chunk: its difference.
    std::vector<std::uint8_t> delta = chunk_builder().add(second).bytes();
    // Writes the second frame as 'F', retags it 'G' and XORs its datagram with the first frame's,
    // as read_chunk expects.
    delta[0] = player_tag::frame_delta;
    // frame_record_datagram_offset is 13: tag 1, arrival 4 and time 8.
    for (std::size_t i = 0; i < frame_bytes; ++i) delta[frame_record_datagram_offset + i] ^= first.datagram[i];

    const std::string line = "WARNING: Latency 4!";
    const left_out_record left{1, 2, 3, 4, 5, 6};
    const std::vector<std::uint8_t> file = player_file({
        chunk_builder()
            .add(start_record{77, "game.example"})
            .add(first)
            .bytes(),
        [&] {
            // The second chunk begins with a whole frame, because a difference cannot reach the
            // frame in the first chunk.
            std::vector<std::uint8_t> records = chunk_builder().add(first).bytes();
            records.insert(records.end(), delta.begin(), delta.end());
            const std::vector<std::uint8_t> rest = chunk_builder()
                                                       .add(key_record{90, 0x12, 7, sent_key_kind::command_again})
                                                       .add(line_record{91, 2, line})
                                                       .add(view_with(4))
                                                       .add(outbid_record{2, 0x08})
                                                       .add(left)
                                                       .bytes();
            records.insert(records.end(), rest.begin(), rest.end());
            return records;
        }(),
    });

    const player_recording read = read_player_recording(file);
    EXPECT_EQ(read.chunks, 2u);
    EXPECT_FALSE(read.cut_short);
    EXPECT_EQ(read.start_time, 77);
    EXPECT_EQ(read.server, "game.example");
    // One frame comes from the first chunk and two from the second, the whole frame and the
    // rebuilt difference.
    ASSERT_EQ(read.frames.size(), 3u);
    EXPECT_EQ(read.frames[1].datagram, first.datagram);
    // frames[2] is rebuilt as the delta XOR frames[1], which gives back second's datagram.
    EXPECT_EQ(read.frames[2].datagram, second.datagram) << "a difference is taken with the frame before it";
    EXPECT_EQ(read.frames[2].arrival, 2u);
    EXPECT_EQ(read.frames[2].time, 2000);
    ASSERT_EQ(read.keys.size(), 1u);
    EXPECT_EQ(read.keys[0], (key_record{90, 0x12, 7, sent_key_kind::command_again}));
    ASSERT_EQ(read.lines.size(), 1u);
    EXPECT_EQ(read.lines[0].text, line);
    EXPECT_EQ(read.lines[0].stream, 2);
    ASSERT_EQ(read.views.size(), 1u);
    EXPECT_EQ(read.views[0], view_with(4));
    ASSERT_EQ(read.outbids.size(), 1u);
    EXPECT_EQ(read.outbids[0], (outbid_record{2, 0x08}));
    EXPECT_EQ(read.left_out, left);

    // Cut inside its last chunk, as a killed player leaves it: the whole chunks read.
    const std::vector<std::uint8_t> cut(file.begin(), file.end() - 3);
    const player_recording part = read_player_recording(cut);
    EXPECT_TRUE(part.cut_short);
    EXPECT_EQ(part.chunks, 1u);
    EXPECT_EQ(part.frames.size(), 1u);
}

TEST(player_file, malformed_files_are_refused) {
    std::vector<std::uint8_t> delta_alone = chunk_builder().add(frame_numbered(1)).bytes();
    // A 'G' first in its chunk has no frame to take its difference from.
    delta_alone[0] = player_tag::frame_delta;
    // A file with no chunks; setting byte 7 to 9 makes the big-endian version 0 << 8 | 9 = 9.
    std::vector<std::uint8_t> other_version = player_file({});
    std::vector<std::uint8_t> unknown_kind = chunk_builder().add(key_record{1, 2, 3, sent_key_kind::answer}).bytes();
    // The kind is the key record's last byte; 5 is the first value past the enumerators.
    unknown_kind.back() = sent_key_kinds;
    other_version[7] = 9;
    const struct {
        const char* what;
        std::vector<std::uint8_t> file;
    } cases[] = {
        {"not a player's recording", {'a', 'r', 'c', 'r', 'e', 'c', 0, 4}},
        {"another version", other_version},
        {"an unknown record", player_file({chunk_builder().raw({'Z'}).bytes()})},
        {"an unknown kind of key datagram", player_file({unknown_kind})},
        {"a difference without its frame", player_file({delta_alone})},
        {"a record cut short inside a whole chunk", player_file({chunk_builder().raw({'B', 1, 0}).bytes()})},
    };
    // Every case must throw recording_error; none may come back as a partial recording.
    for (const auto& c : cases) EXPECT_THROW(read_player_recording(c.file), recording_error) << c.what;
}

}  // namespace
}  // namespace recording_format
