#pragma once

#include <array>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

#include "arcade/server/recording.hpp"

namespace arcade {

// The player's record of its own game, as the player writes it with QUORVANE_RECORD=FILE:
// the magic "qvplay" and a big-endian version, then chunks of about a second, each a u32
// length, a u32 length before compression and one whole zlib stream of records (integers
// little-endian, times in microseconds of the player's steady clock):
//   'I' time i64, server length u8 and text: the start
//   'F' arrival u32 (1 for the first frame datagram), time i64, the 1026 bytes as they came
//   'G' as 'F', the bytes XORed with those of the frame record before it in the same chunk
//   'K' time i64, command u8, ping u8, kind u8 (player_key_kind): a key datagram sent
//   'T' time i64, stream u8 (1 standard output, 2 standard error), length u16 and text: a
//       line the player printed
//   'P' the body of this recording's 'P' record (player_view), its frame and the frames of
//       its expected hit counted in arrivals
//   'B' arrival u32, command u8: the player's second thread outbid the first after it
//   'D' frames, keys, lines, views, outbids, chunks u32: what the player left out so far
// It shares its view record with the arcade's recording; the server cannot write one.
inline constexpr std::uint16_t player_recording_version = 1;
inline constexpr std::array<std::uint8_t, 6> player_recording_letters = {'q', 'v', 'p', 'l', 'a', 'y'};

enum class player_key_kind : std::uint8_t { answer = 0, keep_alive = 1, answer_again = 2, command_again = 3,
                                            overdue_answer = 4 };
inline constexpr std::size_t player_key_kinds = 5;
const char* player_key_kind_name(player_key_kind kind);

struct player_frame {
    std::uint32_t arrival = 0;
    std::int64_t time = 0;  // microseconds
    std::array<std::uint8_t, frame_datagram_size> datagram{};
    std::uint8_t frame_number() const { return datagram[frame_number_offset]; }
};

struct player_key {
    std::int64_t time = 0;
    std::uint8_t command = 0;
    std::uint8_t ping = 0;
    player_key_kind kind = player_key_kind::answer;
};

struct player_line {
    std::int64_t time = 0;
    std::uint8_t stream = 1;  // 1 standard output, 2 standard error
    std::string text;
};

struct player_outbid {
    std::uint32_t arrival = 0;
    std::uint8_t command = 0;
};

struct player_left_out {
    std::uint32_t frames = 0, keys = 0, lines = 0, views = 0, outbids = 0, chunks = 0;
    bool any() const { return (frames | keys | lines | views | outbids | chunks) != 0; }
};

struct player_recording {
    std::int64_t start_time = 0;
    std::string server;
    std::vector<player_frame> frames;  // in the order they arrived
    std::vector<player_key> keys;
    std::vector<player_line> lines;
    std::vector<player_view> views;  // frame: the arrival it followed
    std::vector<player_outbid> outbids;
    player_left_out left_out;
    std::size_t chunks = 0;   // read whole
    bool cut_short = false;   // the file ends inside a chunk (a player that was killed)
};

// Whether the bytes begin as a player's recording does.
bool is_player_recording(std::span<const std::uint8_t> start);
// Reads every whole chunk; a last chunk cut short is left out (and said so). Anything
// malformed throws recording_error.
player_recording read_player_recording(std::span<const std::uint8_t> file);

// The bytes of a file, for the readers above; throws recording_error when it cannot be read.
std::vector<std::uint8_t> read_file_bytes(const std::string& path);

}  // namespace arcade
