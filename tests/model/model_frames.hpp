#pragma once

// Decoded frames for the world-model tests, built directly from objects.

#include <initializer_list>

#include "screen/decoded_frame.hpp"

namespace quorvane::testing {

inline screen_object item(std::int32_t kind, std::int32_t x, std::int32_t y,
                          std::int32_t scale = 0) {
    return {x, y, kind, scale};
}
inline screen_object rock(std::int32_t x, std::int32_t y, std::int32_t scale = 0) {
    return item(object_kind::rock_1, x, y, scale);
}
inline screen_object shot(std::int32_t x, std::int32_t y) {
    return item(object_kind::shot, x, y);
}
inline screen_object ship(std::int32_t x, std::int32_t y) {
    return item(object_kind::ship, x, y);
}

// A frame as the hand-over leaves it, answered with the usual ping distance of 2.
inline decoded_frame make_frame(std::uint8_t number, std::initializer_list<screen_object> objects,
                                std::uint8_t ping_echo = 0) {
    decoded_frame frame;
    frame.objects.assign(objects);
    frame.frame_number = number;
    frame.ping_echo = ping_echo;
    frame.next_ping = static_cast<std::uint8_t>(ping_echo + 2);
    frame.buffer_select = 1;
    return frame;
}

}  // namespace quorvane::testing
