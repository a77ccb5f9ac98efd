#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <span>

#include "arcade/game/game.hpp"
#include "model/world_model.hpp"
#include "screen/display_list_decoder.hpp"

namespace arcade {

// Draws the frame the game just ran and takes it into the player's world model as a prompt
// client would have it: frame number `f`, the echo of the ping after `ping` and the key history
// of the commands sent so far.
inline void show_to_player(const game& g, std::array<std::uint8_t, vector_ram_size>& ram,
                           quorvane::decoded_frame& frame, std::int64_t f, std::uint8_t ping,
                           const std::array<std::uint8_t, 256>& key_history,
                           quorvane::world_model& model, std::ostream& messages) {
    g.draw(ram);
    quorvane::display_list_decoder(std::span<const std::uint8_t, quorvane::vector_ram_size>(ram), frame,
                                   messages);
    frame.frame_number = static_cast<std::uint8_t>(f);
    frame.ping_echo = static_cast<std::uint8_t>(ping + 1);
    frame.next_ping = static_cast<std::uint8_t>(ping + 3);
    frame.key_history = key_history;
    quorvane::update_world_model(model, frame, messages);
}

}  // namespace arcade
