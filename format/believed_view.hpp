#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "format/bytes.hpp"

namespace recording_format {

// What the player believed after it took in a frame and decided a command on it: the world
// model's tracks, ship and intruder, the decision's target and, when the command fires, where
// and when the decision expects the shot to end on its target. The player takes it from its
// own mind; the arcade's match runner records it beside the game's truth and the replay draws
// it over the game. Positions are fine units (8 to a display unit), rock velocities fine units
// per frame, the ship's velocity 1/256 fine unit per frame.
struct believed_track {
    std::uint8_t slot = 0;        // the model's track slot, 0..26
    std::int8_t life = 0;         // 100 lasting, 1..99 exploding
    std::uint8_t size_class = 0;  // 0 small, 1 medium, 2 large
    std::int32_t x = 0, y = 0;
    std::int32_t vx = 0, vy = 0;
    bool operator==(const believed_track&) const = default;
};

inline constexpr std::size_t believed_track_room = 27;
inline constexpr std::int32_t believed_target_intruder = 27;  // the target that is the intruder

struct believed_view {
    std::int64_t frame = 0;  // the recording's number for the frame the model took in last
    bool ship_tracked = false;
    std::int32_t ship_x = 0, ship_y = 0;
    std::int32_t ship_vx = 0, ship_vy = 0;
    std::uint8_t heading_min = 0, heading_max = 0;  // the headings the ship can have
    bool intruder_visible = false;
    std::int32_t intruder_x = 0, intruder_y = 0;
    std::int32_t intruder_dx = 0, intruder_dy = 0;  // fine units per frame
    std::array<believed_track, believed_track_room> tracks{};  // the tracks in use, by slot
    std::uint8_t track_count = 0;
    // The decision's target: a track slot, or believed_target_intruder.
    bool has_target = false;
    std::int32_t target = 0;
    std::int32_t target_urgency = 0;  // 0 aimed at; 901..1000 a threat, higher is sooner
    // The shot this decision fires, where it expects the shot to end on its target: the
    // shot's last place, and the frames (in the recording's numbers) it expects the shot to
    // leave the ship in and to be gone in (the target hit).
    bool expects_hit = false;
    std::int64_t fire_frame = 0;
    std::int64_t hit_frame = 0;
    std::int32_t hit_target = 0;
    std::int32_t hit_x = 0, hit_y = 0;
    std::span<const believed_track> used_tracks() const { return std::span(tracks).first(track_count); }
    bool operator==(const believed_view&) const = default;
};

// The view's record body, after its tag: frame u32, ship tracked u8, ship x, y, vx, vy i32,
// heading min, max u8, intruder visible u8, intruder x, y, dx, dy i32, has target u8, target
// u8, urgency i32, expects hit u8, fire frame u32, hit frame u32, hit target u8, hit x, y i32,
// track count u8, then per track slot, life, size class u8 and x, y, vx, vy i32.
inline constexpr std::size_t view_fixed_body = 4 + (1 + 4 * 4 + 2) + (1 + 4 * 4) + (1 + 1 + 4) +
                                               (1 + 4 + 4 + 1 + 4 + 4) + 1;
inline constexpr std::size_t view_track_body = 1 + 1 + 1 + 4 * 4;
inline constexpr std::size_t view_largest_body = view_fixed_body + believed_track_room * view_track_body;

// Writes the body (at most view_largest_body bytes; more tracks than the room are left out).
void write_view_body(byte_writer& out, const believed_view& view);
// Reads a body: false, the reader unmoved, where the bytes end first; a track count beyond
// the room throws recording_error.
bool read_view_body(byte_reader& in, believed_view& view);

}  // namespace recording_format
