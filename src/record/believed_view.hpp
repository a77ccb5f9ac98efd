#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "game/game_state.hpp"
#include "player/frame_pipeline.hpp"

namespace quorvane {

// What the player believed after it took in a frame and decided a command on it: the world
// model's tracks, ship and intruder, the decision's target and, when the command fires, where
// and when the decision expects the shot to end on its target. Positions are fine units (8 to
// a display unit), rock velocities fine units per frame, the ship's velocity 1/256 fine unit
// per frame.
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
    std::int64_t frame = 0;  // the caller's number for the frame the model took in last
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
    // shot's last place, and the frames (in the caller's numbers) it expects the shot to leave
    // the ship in and to be gone in (the target hit).
    bool expects_hit = false;
    std::int64_t fire_frame = 0;
    std::int64_t hit_frame = 0;
    std::int32_t hit_target = 0;
    std::int32_t hit_x = 0, hit_y = 0;
    std::span<const believed_track> used_tracks() const { return std::span(tracks).first(track_count); }
    bool operator==(const believed_view&) const = default;
};

// The view after the pipeline's world model took in the frame numbered `frame` and the first
// thread's decision chose `command` on it. Reads the pipeline and changes nothing in it, so a
// game plays the same whether its views are taken or not; allocates nothing.
believed_view capture_believed_view(const frame_pipeline& pipeline, std::int64_t frame, std::uint8_t command);

// The fate of a shot fired in `state`, found as the decision's predict_shot finds it, with
// the place where the shot ends: `frames` after firing it is gone, having hit `target`.
struct expected_shot {
    std::int32_t frames = 0;
    std::int32_t target = 0;  // a rock slot, or believed_target_intruder
    std::int32_t x = 0, y = 0;  // the shot's last place, fine units
    bool operator==(const expected_shot&) const = default;
};
std::optional<expected_shot> follow_shot(const game_state& state);

}  // namespace quorvane
