#pragma once

// What a replay page carries of a recorded game: the frames' display lists, the scoreboard and
// buttons of each frame, the player's views where the recording has them, the shapes the lists
// call, and the frames where something happened. The page inflates and decodes this itself;
// replay.js reads exactly the layout that encode_page_data writes.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "arcade/game/display.hpp"
#include "arcade/server/recording.hpp"

namespace arcade {

// Frames (recorded indices, 1 for the first) where something happened, in order.
struct replay_markers {
    // A ship was lost: the recorded losses; in a recording from before they were recorded,
    // where the ships left fell (which misses a loss in the frame an extra ship came).
    std::vector<std::int64_t> ship_lost;
    std::vector<std::int64_t> wave;       // rocks drawn again after a frame without any
    std::vector<std::int64_t> intruder;   // the intruder drawn after a frame without it
    bool operator==(const replay_markers&) const = default;
};
replay_markers find_markers(const recorded_game& game);

// A subroutine call of a display list, at the position and scale set before it.
struct list_call {
    std::int32_t x = 0, y = 0;  // display units
    int scale = 0;
    std::uint16_t address = 0;
    bool operator==(const list_call&) const = default;
};
// The calls of one list, read from its first word to its halt without entering them.
std::vector<list_call> list_calls(std::span<const std::uint8_t> vector_ram);

// The page's data before compression, all integers little-endian:
//   "arpl", version u32 (1), frame count n u32, index of the first frame u32,
//   the vector memory: 4096 words u16 (the list part zero),
//   buttons u8[n], ships left u8[n], score i32[n] (each the change from the frame before),
//   list length in words u16[n] (up to and with the halt),
//   the lists' words one frame after another, each word as its difference (mod 2^16) from
//   the word at the same place of the frame before (0 past that list's end),
//   view frames u32 (0 without views, else n), then when there are views, view_fields i32
//   columns of n values, each value the change from the frame before: the fields of
//   view_field_names in order, then for track slots 0..26 life, size class, x, y, vx, vy
//   (life 0: no track in that slot). A frame without a view has "present" 0.
// Frames change little from one to the next, so the differences are mostly zero and
// deflate well.
inline constexpr std::uint32_t page_data_version = 1;
inline constexpr std::size_t view_scalar_fields = 22;
inline constexpr std::size_t view_track_fields = 6;
inline constexpr std::size_t view_fields = view_scalar_fields + believed_track_room * view_track_fields;
extern const std::array<const char*, view_scalar_fields> view_field_names;

std::vector<std::uint8_t> encode_page_data(const recorded_game& game, const vector_memory& memory);

// zlib's format, as the page's DecompressionStream("deflate") reads it.
std::vector<std::uint8_t> deflate_bytes(std::span<const std::uint8_t> bytes);
std::string base64(std::span<const std::uint8_t> bytes);

}  // namespace arcade
