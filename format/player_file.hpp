#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "format/believed_view.hpp"
#include "format/bytes.hpp"

namespace recording_format {

// The player's record of its own game (QUORVANE_RECORD=FILE): the 8-byte magic "qvplay" and a
// big-endian version, then chunks, each a u32 length, a u32 length before compression and one
// whole zlib stream of records. The player writes a chunk and hands it to the system about once
// a second, so a player killed mid-game leaves every second before the last whole.
// Records, times in microseconds of the player's steady clock:
//   'I' time i64, server length u8 and text: the start
//   'F' arrival u32 (1 for the first frame datagram), time i64, the 1026 bytes as they came
//   'G' as 'F', the bytes XORed with those of the frame record before it in the same chunk
//   'K' time i64, command u8, ping u8, kind u8 (sent_key_kind): a key datagram sent
//   'T' time i64, stream u8 (1 standard output, 2 standard error), length u16 and text: a
//       line printed, without its newline
//   'P' what the player believed after taking in a frame (the view's body, believed_view.hpp),
//       its frame and the frames of its expected hit counted in arrivals
//   'B' arrival u32, command u8: the second thread's command outbid the first's after it
//   'D' frames, keys, lines, views, outbids u32 each: records left out since the start for
//       want of room (the disk behind), then chunks u32 the disk refused; cumulative, at the
//       end of each chunk once anything was left out
inline constexpr std::uint16_t player_file_version = 1;
inline constexpr std::array<std::uint8_t, 8> player_file_magic = {
    'q', 'v', 'p', 'l', 'a', 'y', player_file_version >> 8, player_file_version & 0xFF};
inline constexpr std::size_t chunk_head_size = 8;
inline constexpr std::uint32_t largest_chunk = std::uint32_t{64} << 20;  // before compression

namespace player_tag {
inline constexpr std::uint8_t start = 'I';
inline constexpr std::uint8_t frame = 'F';
inline constexpr std::uint8_t frame_delta = 'G';
inline constexpr std::uint8_t key = 'K';
inline constexpr std::uint8_t line = 'T';
inline constexpr std::uint8_t view = 'P';
inline constexpr std::uint8_t outbid = 'B';
inline constexpr std::uint8_t left_out = 'D';
}  // namespace player_tag

// Why a key datagram left: the answer to a frame, the keep-alive, or one of the extra key
// datagrams sent through a faulty network (the answer again at once, its command again later
// under a ping of its own, the answer to a frame that had not come).
enum class sent_key_kind : std::uint8_t { answer = 0, keep_alive = 1, answer_again = 2, command_again = 3,
                                          overdue_answer = 4 };
inline constexpr std::size_t sent_key_kinds = 5;
const char* sent_key_kind_name(sent_key_kind kind);

struct start_record {
    std::int64_t time = 0;
    std::string_view server;  // at most 255 bytes are kept
};

struct frame_record {
    std::uint32_t arrival = 0;
    std::int64_t time = 0;
    frame_datagram_bytes datagram{};
};
inline constexpr std::size_t frame_record_size = 1 + 4 + 8 + frame_bytes;
inline constexpr std::size_t frame_record_datagram_offset = 1 + 4 + 8;

struct key_record {
    std::int64_t time = 0;
    std::uint8_t command = 0;
    std::uint8_t ping = 0;
    sent_key_kind kind = sent_key_kind::answer;
    bool operator==(const key_record&) const = default;
};

struct line_record {
    std::int64_t time = 0;
    std::uint8_t stream = 1;  // 1 standard output, 2 standard error
    std::string_view text;    // at most largest_line bytes are kept
};
inline constexpr std::size_t largest_line = 2048;

struct outbid_record {
    std::uint32_t arrival = 0;
    std::uint8_t command = 0;
    bool operator==(const outbid_record&) const = default;
};

struct left_out_record {
    std::uint32_t frames = 0, keys = 0, lines = 0, views = 0, outbids = 0, chunks = 0;
    bool any() const { return (frames | keys | lines | views | outbids | chunks) != 0; }
    bool operator==(const left_out_record&) const = default;
};

// Room enough for any one record, tag included.
inline constexpr std::size_t largest_player_record = std::max({frame_record_size, 1 + 8 + 1 + 2 + largest_line,
                                                               1 + view_largest_body});

// Each writes one whole record, its tag first.
void write_record(byte_writer& out, const start_record& record);
void write_record(byte_writer& out, const frame_record& record);
void write_record(byte_writer& out, const key_record& record);
void write_record(byte_writer& out, const line_record& record);
void write_record(byte_writer& out, const believed_view& view);
void write_record(byte_writer& out, const outbid_record& record);
void write_record(byte_writer& out, const left_out_record& record);

// The bodies of a frame record (either tag; a difference is not undone here) and of a key
// record, after the tag; a read past the end or an unknown kind of key throws recording_error.
void read_frame_body(byte_reader& in, frame_record& frame);
void read_key_body(byte_reader& in, key_record& key);

// A chunk's head: its length and its length before compression.
void write_chunk_head(std::span<std::uint8_t, chunk_head_size> head, std::uint32_t length, std::uint32_t raw);

// The player's recording read whole.
struct player_line {
    std::int64_t time = 0;
    std::uint8_t stream = 1;
    std::string text;
};

struct player_recording {
    std::int64_t start_time = 0;
    std::string server;
    std::vector<frame_record> frames;  // in the order they arrived, each whole
    std::vector<key_record> keys;
    std::vector<player_line> lines;
    std::vector<believed_view> views;  // frame: the arrival it followed
    std::vector<outbid_record> outbids;
    left_out_record left_out;
    std::size_t chunks = 0;   // read whole
    bool cut_short = false;   // the file ends inside a chunk (a player that was killed)
};

// Whether the bytes begin as a player's recording does.
bool is_player_recording(std::span<const std::uint8_t> start);
// Reads every whole chunk; a last chunk cut short is left out (and said so). Anything
// malformed throws recording_error.
player_recording read_player_recording(std::span<const std::uint8_t> file);

}  // namespace recording_format
