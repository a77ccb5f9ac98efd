#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "format/believed_view.hpp"
#include "format/bytes.hpp"

// The live page's feed: what a side that plays or runs a game sends to the browsers that watch
// it, one WebSocket message at a time. The player and the arcade's server both write it and the
// page's script (watch/page/live.js) reads it, so its bytes are described here once.
// Integers are little-endian.
//
// The shapes message, the first a watcher gets:
//   kind u8 (1), version u8 (1), side u8 (0 the player, 1 the server), fps u16,
//   the vector memory the page draws a list's calls into: 4096 words u16 (the list's part,
//   words 0..511, zero), the server's name as u8 length and text.
// A frame message, the newest frame each time the watcher is ready for one:
//   kind u8 (2), frame u32 (the side's own count of frames, from 1), skipped u32 (frames this
//   watcher was not sent since it came), keys u8 (the player: the command it sent in answer;
//   the server: the buttons it latched), score i32 and ships left i16 (-1: not known),
//   late u32 and missing u32 (frames answered late and frames that never came, so far),
//   round trip i32 (microseconds, -1: not measured yet), the frame datagram's 1026 bytes (the
//   display list's 1024, the frame number and the ping echo), view u8 (0 none, 1 a view
//   follows), then the view's body as the recording writes it (format/believed_view.hpp).
namespace live_feed {

inline constexpr std::uint8_t feed_version = 1;
inline constexpr std::size_t memory_words = 4096;
inline constexpr std::size_t list_words = 512;
using vector_memory = std::array<std::uint16_t, memory_words>;

enum class message_kind : std::uint8_t { shapes = 1, frame = 2 };
enum class feed_side : std::uint8_t { player = 0, server = 1 };

struct shapes_message {
    feed_side side = feed_side::player;
    std::uint16_t fps = 60;
    const vector_memory* memory = nullptr;
    std::string_view server;
};

inline constexpr std::int16_t ships_unknown = -1;
inline constexpr std::int32_t round_trip_unknown = -1;

struct frame_message {
    std::uint32_t frame = 0;
    std::uint32_t skipped = 0;
    std::uint8_t keys = 0;
    std::int32_t score = 0;
    std::int16_t ships_left = ships_unknown;
    std::uint32_t late = 0;
    std::uint32_t missing = 0;
    std::int32_t round_trip_us = round_trip_unknown;
    recording_format::frame_datagram_bytes datagram{};
    bool has_view = false;
    recording_format::believed_view view{};
};

inline constexpr std::size_t shapes_message_size_most = 5 + 2 * memory_words + 1 + 255;
inline constexpr std::size_t frame_fixed_size = 1 + 4 + 4 + 1 + 4 + 2 + 4 + 4 + 4 + recording_format::frame_bytes + 1;
inline constexpr std::size_t frame_message_size_most = frame_fixed_size + recording_format::view_largest_body;
// Where `skipped` sits in a frame message: each watcher's copy gets its own count there.
inline constexpr std::size_t frame_skipped_offset = 5;

// Each writes into `room` (a fixed array of the sizes above) and returns the bytes written.
std::span<const std::uint8_t> write_shapes(std::span<std::uint8_t> room, const shapes_message& message);
std::span<const std::uint8_t> write_frame(std::span<std::uint8_t> room, const frame_message& message);
// Puts a watcher's own count of frames skipped into a written frame message.
void set_skipped(std::span<std::uint8_t> frame_bytes, std::uint32_t skipped);
// The frame number of a written frame message (0 where it is too short to hold one).
std::uint32_t frame_number(std::span<const std::uint8_t> frame_bytes);

// Reads a frame message back (tests, and the check of a watcher's feed): throws
// recording_format::recording_error where the bytes are not one.
frame_message read_frame(std::span<const std::uint8_t> bytes);

}  // namespace live_feed
