#pragma once

#include <array>
#include <cstdint>

namespace quorvane {

inline constexpr std::size_t rock_slots = 27;
inline constexpr std::size_t shot_slots = 6;
inline constexpr std::int32_t no_slot = -1;
inline constexpr std::int32_t intruder_target = 27;

// A rock or explosion; the fields have the order and meaning of a world-model track.
struct rock_slot {
    std::int32_t x = 0;  // fine
    std::int32_t y = 0;
    std::int32_t vx = 0;  // fine units per frame
    std::int32_t vy = 0;
    std::int8_t life = 0;  // 0 free, 100 alive, 1..99 exploding
    std::uint8_t x_grain = 0;
    std::uint8_t y_grain = 0;
    std::uint8_t kind_index = 0;
    std::uint8_t size_class = 0;  // 0 small, 1 medium, 2 large
    std::uint8_t locked = 0;
    bool operator==(const rock_slot&) const = default;
};

// Slots 0 and 1: the intruder's shots as observed; slots 2..5: the ship's own.
struct shot_slot {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t vx = 0;
    std::int32_t vy = 0;
    std::int32_t start_x = 0;
    std::int32_t start_y = 0;
    std::int32_t life = 0;  // frames left; 0 free
    std::int32_t seen = 0;  // frames since an intruder shot was first seen
    std::int32_t hit = no_slot;  // rock slot hit in the current frame
    bool operator==(const shot_slot&) const = default;
};

// The frame-exact model of the game: a flat value, copied whole for every look-ahead.
struct game_state {
    std::array<rock_slot, rock_slots> rocks{};
    std::array<shot_slot, shot_slots> shots{};
    std::uint8_t ship_present = 0;
    std::uint8_t ship_heading = 0;
    std::int32_t ship_x = 0;   // fine
    std::int32_t ship_y = 0;
    std::int32_t ship_vx = 0;  // 1/256 fine unit per frame
    std::int32_t ship_vy = 0;
    std::int32_t intruder_x = 0;
    std::int32_t intruder_y = 0;
    std::int32_t intruder_dx = 0;
    std::int32_t intruder_dy = 0;
    std::uint8_t intruder_size_class = 0;
    std::uint8_t intruder_visible = 0;
    std::int32_t shots_in_flight = 0;
    std::int32_t last_shot = no_slot;
    std::int32_t random_pos = -1;  // next random byte the game takes; -1 unknown
    std::uint8_t fire_held = 0;
    std::uint8_t frame_phase = 0;
    bool operator==(const game_state&) const = default;
};

// A ship as it may be: its fine position and its velocity (1/256 fine unit per frame). After a
// return from hyperspace, whether it came back at rest on every axis it went moving on, or
// as fast as it went on every axis (both where it went at rest).
struct ship_pose {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t vx = 0;
    std::int32_t vy = 0;
    std::uint8_t back_at_rest = 0;
    std::uint8_t back_moving = 0;
    bool operator==(const ship_pose&) const = default;
};

// The ship's states that the frames still leave possible, where a game state holds one of them
// (the first): after hyperspace, say, it is back at rest or as fast as it went. At most two
// velocities an axis, the one taken and the other farthest from it.
struct ship_poses {
    static constexpr std::size_t most = 4;
    std::array<ship_pose, most> poses{};
    std::uint8_t count = 0;
    std::uint8_t after_return = 0;  // the ship is back from hyperspace, its poses told by way
};

}  // namespace quorvane
