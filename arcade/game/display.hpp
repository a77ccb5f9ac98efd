#pragma once

// The arcade's vector display: the instruction words, the vector memory that holds the shapes,
// the writer that turns a `world` into one frame's display list, and a tracer that runs a list
// the way the beam would and returns the lines it draws.
//
// Memory: 4096 words of 16 bits, by 12-bit word address. Words 0x000..0x1FF are the display
// list (the 1024 bytes of a frame, low byte first); the shapes live at 0x800 and above.
//
// Instructions (opcode in bits 15..12 of the first word):
//   0..9  long vector, two words: dy (bit 10 sign, bits 9..0 size), then brightness in bits
//         15..12 and dx (bit 10 sign, bits 9..0 size). The beam moves (dx, dy) * 2^(op + e - 28)
//         display units, where e is 16 for global scale 0 and the scale itself for 1..15.
//   0xA   absolute position, two words: y in bits 9..0; global scale in bits 15..12 and x in
//         bits 9..0 of the second.
//   0xB   halt.    0xC  call of the word address in bits 11..0.    0xD  return.
//   0xE   jump; 0xE001 and 0xE201 open a frame's list and go on with the next word.
//   0xF   short vector, one word: dy sign in bit 11 and size 0..7 in bits 10..8, brightness in
//         bits 7..4, dx sign in bit 3 and size 0..7 in bits 2..0. The beam moves
//         (dx, dy) * 2^(e - 14) display units: 4 at scale 0, 2 at scale 15, 1 at scale 14.
// A visible vector of length zero is a dot. Display y grows upwards; the play field covers
// y 128..895 and x 0..1023.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "arcade/game/game.hpp"
#include "arcade/game/rules.hpp"
#include "arcade/game/variant.hpp"

namespace arcade {

inline constexpr std::size_t vector_memory_words = 4096;
using vector_memory = std::array<std::uint16_t, vector_memory_words>;

// The shapes' subroutines, by word address.
inline constexpr std::array<std::uint16_t, 4> rock_outline_address = {0x8F3, 0x8FF, 0x90D, 0x91A};
inline constexpr std::uint16_t intruder_address = 0x929;
// Explosion patterns 1..4 (the display's object kinds 8..11).
inline constexpr std::array<std::uint16_t, 4> explosion_address = {0x8D0, 0x8B5, 0x896, 0x880};
inline constexpr std::uint16_t digit_address_base = 0xA00;  // digit d at base + 16 d
inline constexpr std::uint16_t digit_address_stride = 16;
inline constexpr std::uint16_t small_ship_address = 0xAA0;
inline constexpr std::uint16_t digit_address(int digit) {
    return static_cast<std::uint16_t>(digit_address_base + digit_address_stride * digit);
}

// The shapes, built once before main; the display list part (0x000..0x1FF) is left empty.
extern const vector_memory shape_memory;

// --- Instruction words --------------------------------------------------------------------

inline constexpr std::uint16_t jump_first_buffer = 0xE001;   // frames that update the ship's speed
inline constexpr std::uint16_t jump_second_buffer = 0xE201;
inline constexpr std::uint16_t halt_word = 0xB000;
inline constexpr std::uint16_t return_word = 0xD000;
inline constexpr std::uint16_t call_word(std::uint16_t address) {
    return static_cast<std::uint16_t>(0xC000 | (address & 0x0FFF));
}
// Sizes are 0..1023 for long vectors and 0..7 for short vectors; brightness and scale 0..15.
std::array<std::uint16_t, 2> long_vector_words(int opcode, std::int32_t dx, std::int32_t dy,
                                               int brightness);
std::array<std::uint16_t, 2> position_words(std::int32_t x, std::int32_t y, int scale);
std::uint16_t short_vector_word(std::int32_t dx, std::int32_t dy, int brightness);

// --- What a frame shows -------------------------------------------------------------------

// Display position of a fine position.
inline constexpr std::int32_t display_x(std::int32_t fine_x) { return fine_x >> 3; }
inline constexpr std::int32_t display_y(std::int32_t fine_y) { return (fine_y >> 3) + 128; }

// Global scale of a rock of this size: 0 large, 15 medium, 14 small.
int rock_scale(std::uint8_t size_class);
int intruder_scale(bool large);  // 15 large, 14 small

struct explosion_look {
    int pattern = 0;  // 0..3, drawn by explosion_address[pattern]
    int scale = 0;
    bool operator==(const explosion_look&) const = default;
};
// An exploding rock with `life` frames left: the pattern and scale whose lifetime is the
// shortest that still covers `life`, so that a viewer that times explosions by their look
// counts the same frames as the game.
explosion_look explosion_for_life(std::int32_t life);

// The outline direction the ship is drawn with for a heading: one of 64 displayed directions,
// each standing for an interval of headings.
vector2 heading_direction(std::uint8_t heading);

// A destroyed ship is drawn as its wreck for the variant's while, in the ship's place in the
// list, at the global scale of its look: 14 for pieces (short vectors one display unit long),
// 0 for struts, 15 for sparks.
bool wreck_shown(const ship_state& ship, const variant& choices);
int wreck_scale(wreck_look look);

struct scoreboard {
    std::int32_t score = 0;
    std::int32_t ships_left = 0;
};

// One frame's display list into the 1024 bytes: the jump, the shots, the intruder or its
// explosion, the ship or the wreck of a lost one (as the variant draws it), the rocks and
// explosions in slot order, score and ships left, a halt. The wreck's short vectors are the only
// visible short vectors of the list itself, and the ship's outline vectors and the struts of a
// wreck its only outline vectors; everything else it draws directly is long vectors.
void write_display_list(const world& w, const scoreboard& board, const variant& choices,
                        std::span<std::uint8_t, vector_ram_size> vector_ram);

// --- Tracing ------------------------------------------------------------------------------

struct traced_line {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // display units
    int brightness = 0;
    bool in_main_list = false;  // drawn by the list itself, not by a subroutine
    bool is_short = false;      // drawn by a short vector
};

// Runs the list from word 0 with `memory` behind it, following calls and returns, and returns
// the visible lines and dots. Stops at a halt, a return from the list itself, an unknown jump,
// or after 4096 instructions.
std::vector<traced_line> trace_display_list(std::span<const std::uint8_t, vector_ram_size> vector_ram,
                                            const vector_memory& memory = shape_memory);

}  // namespace arcade
