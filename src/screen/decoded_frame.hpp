#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quorvane {

// What recognition can make of a display list; no other code is ever produced.
namespace object_kind {
inline constexpr std::int32_t rock_1 = 1;  // rocks 1..4: the four outlines
inline constexpr std::int32_t rock_4 = 4;
inline constexpr std::int32_t ship = 5;
inline constexpr std::int32_t intruder = 6;
inline constexpr std::int32_t shot = 7;
inline constexpr std::int32_t explosion_1 = 8;  // explosions 8..11: the four patterns
inline constexpr std::int32_t explosion_4 = 11;
}  // namespace object_kind

inline bool is_explosion(std::int32_t kind) {
    return kind >= object_kind::explosion_1 && kind <= object_kind::explosion_4;
}

// One recognised object, at the display position (0..1023 each) and global scale (0..15)
// of the last absolute-position instruction before it.
struct screen_object {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t kind = 0;
    std::int32_t scale = 0;
    bool operator==(const screen_object&) const = default;
};

// One frame as it reaches the player thread: the recognised objects in drawing order,
// the datagram's counters and the key commands sent so far.
struct decoded_frame {
    static constexpr std::size_t reserved_objects = 35;

    decoded_frame() { objects.reserve(reserved_objects); }

    // Per-frame reset before a walk: keeps the room of `objects`, and keeps buffer_select
    // and the last measured direction.
    void reset() {
        objects.clear();
        direction_valid = 0;
    }

    std::vector<screen_object> objects;
    std::uint8_t buffer_select = 0;  // 1 after jump 0xE001, 0 after 0xE201, else unchanged
    std::uint8_t frame_number = 0;
    std::uint8_t ping_echo = 0;
    std::uint8_t next_ping = 0;  // one more than the ping of the key datagram answering this frame
    std::array<std::uint8_t, 256> key_history{};  // key command by ping number
    // By ping number: the frame each key datagram went out for, the newest frame number the
    // client had when it sent it (one more for each answer to a frame that was overdue).
    std::array<std::uint8_t, 256> key_frames{};
    std::uint8_t direction_valid = 0;
    std::int32_t direction_dx = 0;  // the ship's outline direction, valid while direction_valid
    std::int32_t direction_dy = 0;
};

}  // namespace quorvane
