#include "screen/display_list_decoder.hpp"

#include <iostream>

namespace quorvane {

void display_list_decoder(std::span<const std::uint8_t, vector_ram_size>, decoded_frame& frame,
                          std::ostream&) {
    frame.reset();
}

void display_list_decoder(std::span<const std::uint8_t, vector_ram_size> vector_ram,
                          decoded_frame& frame) {
    display_list_decoder(vector_ram, frame, std::cout);
}

}  // namespace quorvane
