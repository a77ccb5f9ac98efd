#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <span>

#include "screen/decoded_frame.hpp"

namespace quorvane {

// A frame datagram: the vector RAM, then the frame number and the ping echo.
inline constexpr std::size_t vector_ram_size = 1024;
inline constexpr std::size_t frame_datagram_size = 1026;
inline constexpr std::size_t frame_number_offset = 1024;
inline constexpr std::size_t ping_echo_offset = 1025;

// Walks one frame's display list and fills the objects, buffer_select and the ship's
// measured direction of `frame`. Reads only the 1024 bytes given. A list that runs out
// without a stop writes "Vectorram: HALT instruction not found." to `out`.
void display_list_decoder(std::span<const std::uint8_t, vector_ram_size> vector_ram,
                          decoded_frame& frame, std::ostream& out);
void display_list_decoder(std::span<const std::uint8_t, vector_ram_size> vector_ram,
                          decoded_frame& frame);  // writes to standard output

}  // namespace quorvane
