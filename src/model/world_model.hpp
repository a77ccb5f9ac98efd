#pragma once

#include <array>
#include <cstdint>
#include <iosfwd>
#include <span>

#include "screen/decoded_frame.hpp"

namespace quorvane {

inline constexpr std::size_t shot_entries = 6;
inline constexpr std::size_t track_count = 27;
inline constexpr std::size_t track_history_room = 9;

// A shot of the leading run of the latest update, in fine coordinates.
struct shot_observation {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint8_t present = 0;
};

struct intruder_record {
    std::int32_t x = 0;   // fine, latest sighting
    std::int32_t y = 0;
    std::int32_t dx = 0;  // change since the sighting before, clamped to -16..16
    std::int32_t dy = 0;
    std::uint8_t size_class = 0;
    std::uint8_t visible = 0;  // filled from an intruder item by the latest update
};

// The dead-reckoned ship.
struct ship_record {
    std::int32_t x = 4192;  // fine; the start position is display (524, 524)
    std::int32_t y = 3168;
    std::int32_t vx = 0;    // 1/256 fine unit per frame
    std::int32_t vy = 0;
    std::uint8_t heading_min = 253;  // the headings the ship can have, going up mod 256
    std::uint8_t heading_max = 3;
    std::uint8_t tracked = 0;
};

struct display_position {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// A rock or explosion followed from frame to frame. The fields up to `locked` have the
// order, widths and meaning of a rock slot of the game model.
struct track {
    std::int32_t x = 0;   // fine
    std::int32_t y = 0;
    std::int32_t vx = 0;  // fine units per frame
    std::int32_t vy = 0;
    std::int8_t life = 0;  // 0 free, 1 ending, 2..99 exploding, 100 lasting
    std::uint8_t x_grain = 0;
    std::uint8_t y_grain = 0;
    std::uint8_t kind_index = 0;
    std::uint8_t size_class = 0;
    std::uint8_t locked = 0;
    // The sightings since the track started, display coordinates, and the frame of each,
    // counted from the first (0); frames lost on the way leave gaps.
    std::array<display_position, track_history_room> history{};
    std::array<std::uint8_t, track_history_room> history_frame{};
    std::uint8_t history_length = 0;
};

// The fields of the decoded frame that the decision step reads, copied by the update so
// that the decision reads the frame it decides on while the next one is being decoded.
struct frame_snapshot {
    std::array<std::uint8_t, 256> key_history{};
    std::array<std::uint8_t, 256> key_frames{};  // the frame each ping went out for
    std::uint8_t ping_echo = 0;
    std::uint8_t next_ping = 0;
    std::uint8_t buffer_select = 0;
    std::uint8_t frame_number = 0;  // of the frame taken in
    // The frame taken in drew the ship (its direction was measured): the ship record keeps a
    // ship it no longer sees, and the frame itself may be rewritten once the update is over.
    std::uint8_t ship_drawn = 0;
    // Frames from a frame to the server's tick that latches its answer, as the echoes have
    // shown it steadily (1 for a prompt client next to the server, one more for each frame
    // period of round trip); 0 while not known.
    std::uint8_t command_lag = 0;
};

// The command lags (1..60; 0 for none that could be) that the latest `ring.size()` frames
// taken in showed, and how many of them showed each one.
struct lags_seen {
    std::array<std::uint8_t, 32> ring{};
    std::array<std::uint8_t, 61> counts{};
    std::uint32_t frames = 0;  // taken in since the start
};

struct world_model {
    const decoded_frame* frame = nullptr;  // the frame of the latest update; not owned
    std::array<shot_observation, shot_entries> shots{};
    intruder_record intruder{};
    ship_record ship{};
    std::array<track, track_count> tracks{};
    std::uint8_t first_update = 1;
    std::int8_t frames_advanced = 0;
    std::int8_t frames_lost = 0;
    std::uint8_t last_frame_number = 0;
    // The fields of the latest frame taken in that the decision reads; a frame not taken in
    // (old or repeated) brings only the key history and next_ping of the answer it got.
    frame_snapshot snapshot{};
    // How far the ping echo moved from the frame taken in before the latest one to the latest
    // (1 on a network that loses nothing): the server ran the first frame after the earlier
    // one with the command that one echoed (see sent_commands.hpp).
    std::uint8_t echo_advance = 1;
    // The ping of the newest key datagram sent before the answer to the latest frame taken in
    // or not (the previous frame's next_ping - 1).
    std::uint8_t previous_answer = 0;
    // The command lag the latest frame taken in showed on its own (0: none that could be).
    std::uint8_t lag_seen = 0;
    // The lags the latest frames taken in showed: the command lag is the one seen most often.
    lags_seen lags{};
    // Running shares of frames in which the ship's x (y) estimate had to be corrected;
    // they live as long as the model and are not reset.
    double correction_rate_x = 0.0;
    double correction_rate_y = 0.0;
};

// A fresh run: the next update does no frame accounting, and every track is free.
void reset_model(world_model& world);

// Takes in one handed-over frame. Warnings about lost frames and latency go to `out`.
void update_world_model(world_model& world, const decoded_frame& frame, std::ostream& out);
void update_world_model(world_model& world, const decoded_frame& frame);  // standard output

}  // namespace quorvane
