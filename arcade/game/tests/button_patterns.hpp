#pragma once

#include <cstdint>

#include "arcade/game/game.hpp"

namespace arcade {

// A button pattern that turns, thrusts, fires in bursts and now and then jumps.
inline std::uint8_t busy_buttons(std::int64_t frame) {
    std::uint8_t buttons = 0;
    if (frame % 40 < 12) buttons |= button_left;
    if (frame % 97 < 20) buttons |= button_thrust;
    if (frame % 3 == 0) buttons |= button_fire;
    if (frame % 611 == 300) buttons |= button_hyperspace;
    return buttons;
}

}  // namespace arcade
