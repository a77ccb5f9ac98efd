#pragma once

// The extended model: what the display hides from the world model, seen from the same frames.
// It runs after update_world_model on every frame, reads the frame and the world model, and
// keeps its own state; the first thread's decision never reads it. Its `observed` state has
// the meaning of the decision's observed state after its synchronisation: the game in the frame
// of the latest update, with what this model knows better filled in. Everything here rests on
// what the frames show and on the game model's rules, never on how a particular server chooses
// what those rules leave open.

#include <array>
#include <cstdint>

#include "extended/shot_sightings.hpp"
#include "game/game_state.hpp"
#include "game/random_lock.hpp"
#include "model/world_model.hpp"
#include "screen/decoded_frame.hpp"

namespace quorvane {

// One axis of the ship as it may be: a heading, a fine position and a velocity (1/256 fine unit
// per frame). The heading belongs to both axes: thrust along it moves both.
struct ship_axis_candidate {
    std::int32_t position = 0;
    std::int32_t velocity = 0;
    std::uint8_t heading = 0;
    std::uint8_t stopped = 0;  // back from hyperspace at rest on an axis it went moving on
};

// Room for the ship's possible states on one axis: the eight fine positions of a pixel, each
// with up to two velocities, for each of up to eight headings.
inline constexpr std::size_t ship_candidate_room = 128;

// The ship as this model follows it: on each axis the headings, positions and velocities that
// the game's rules and every sighting since the ship appeared allow. In the usual case one
// candidate is left on each axis, and it is exact.
struct ship_estimate {
    std::array<std::uint64_t, 4> headings{~0ull, ~0ull, ~0ull, ~0ull};  // bit h: heading h possible
    std::uint8_t heading = 0;        // the heading the observed state takes
    std::uint8_t heading_min = 253;  // the shortest arc that holds every possible heading
    std::uint8_t heading_max = 3;
    std::array<ship_axis_candidate, ship_candidate_room> x{};
    std::array<ship_axis_candidate, ship_candidate_room> y{};
    std::uint8_t x_count = 0;
    std::uint8_t y_count = 0;
    std::uint8_t tracked = 0;  // shown with its outline in the latest update
    std::uint8_t wrecked = 0;  // shown without an outline since it was last tracked
    std::uint8_t jumped = 0;   // vanished in a frame whose command held the escape key
    std::uint8_t returned = 0;  // the candidates were seeded on its return from hyperspace
    std::int32_t vx_before = 0;  // the velocity when it was last tracked
    std::int32_t vy_before = 0;
    std::uint8_t velocity_known = 0;  // every candidate has the same velocity on both axes
};

// Room for the random positions that the splits seen so far leave possible.
inline constexpr std::size_t split_candidate_room = 64;

// A rock that split, where the hit found it: fine, the least it can be within its grain, and
// its velocity.
struct split_parent {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t vx = 0;  // fine units per frame
    std::int32_t vy = 0;
    std::uint8_t x_grain = 1;  // the position is known to its grain
    std::uint8_t y_grain = 1;
};

// Rock splits that the random position did not foresee (or that came while it was unknown):
// the bytes that made their fragments tell the position. The latest split whose fragments can
// be told apart is followed; the positions its predecessors left possible are carried to it.
struct pending_split {
    std::int64_t frame = 0;  // the frame that first showed it (its hit came at that frame's start)
    split_parent parent{};
    std::array<shot_sightings, 2> fragment_motion{};  // the fragments' sightings since
    std::array<std::uint8_t, 2> fragment_kind{};       // and their outlines
    std::array<std::uint8_t, 2> fragment_lost{};       // no longer seen: no sightings since
    std::array<std::int32_t, 2> fragment_track{-1, -1};  // the track that showed each latest
    std::uint8_t size_class = 0;  // the fragments'
    std::int32_t later_bytes = 0;  // taken since by the fragments of later splits
    // The positions of the split's first byte still possible; any position while `narrowed`
    // is 0.
    std::array<std::int32_t, split_candidate_room> candidates{};
    std::uint8_t candidate_count = 0;
    std::uint8_t narrowed = 0;
    std::uint8_t carried = 0;  // the one candidate is the position the model knew before the split
    // The least position the split's first byte can have, by the model's count; -1 none.
    std::int32_t floor = -1;
    std::uint8_t active = 0;
};

// Where a fragment of a split the model did not foresee came from. The bytes that made the
// fragment are not known, but the game's rule for a fragment leaves few motions that fit its
// sightings; the model follows it by them until its track locks.
struct fragment_origin {
    split_parent parent{};
    std::uint8_t active = 0;
};

// Where a rock of a wave that came while the position was known entered (fine, exact), and
// the frame it was first shown in (it had moved once from the entry then).
struct wave_entry_record {
    point at{};
    std::int64_t frame = 0;
    std::uint8_t known = 0;
};

struct extended_model {
    game_state observed{};  // the game in the frame of the latest update
    std::uint8_t valid = 0;  // observed holds a frame

    // The wave and its random lock, kept by the same rules as the decision keeps its own.
    wave_state wave{};
    // Since the wave rose, the ship was on screen in every frame and the one before, and the
    // intruder in none: no byte went where the game model cannot follow.
    std::uint8_t wave_clean = 0;
    std::uint8_t ship_was_present = 0;

    // The item after the leading shots was taken for the intruder's entry in the latest update,
    // and where the last such entry was.
    std::uint8_t entry_taken = 0;
    std::int32_t entry_x = 0;  // fine
    std::int32_t entry_y = 0;
    // The rocks and explosions followed by the world model's own tracking, from the items this
    // model reads as rocks: an explosion drawn where the intruder's entry goes, in a frame
    // without the ship, is a rock's when a track expects it there. Only its tracks and frame
    // counts are used.
    world_model rock_tracks{};

    // Frames taken in since the reset, counting the lost ones.
    std::int64_t frame = 0;
    // Per world-model track, as the update before left it: 1 lasting, 2 lasting and locked.
    std::array<std::uint8_t, track_count> track_before{};
    pending_split split{};
    // The least position the game's can be: the known one, or since it was last known, moved
    // on by every byte the model counted (each frame's, each unforeseen split's); -1 before
    // any was known.
    std::int32_t floor_position = -1;
    std::int32_t frames_in_update = 0;   // of the latest update
    std::int32_t splits_in_update = 0;   // unforeseen splits with fragments noted in it
    // Per track: the fragment it follows, while its track is young.
    std::array<fragment_origin, track_count> fragments{};
    // Per track: the entry of its wave rock, while young.
    std::array<wave_entry_record, track_count> wave_entries{};

    ship_estimate ship{};
    std::array<shot_sightings, shot_slots> shots{};
    // The intruder's shots (slots 0 and 1): where each was first seen from the intruder, fine
    // (while `shot_away_known`), and the squared speed, (fine units per frame)^2, of the latest
    // one whose sightings fixed its velocity; 0 before any.
    std::array<point, 2> shot_away{};
    std::array<std::uint8_t, 2> shot_away_known{};
    std::int32_t intruder_shot_speed_squared = 0;
};

void reset_extended_model(extended_model& model);

// The ship's poses that the sightings still leave possible, the one the observed state takes
// first; none while the ship is not tracked.
ship_poses possible_poses(const ship_estimate& ship);

// Runs after update_world_model on the same frame, reading the frame and the world model.
void update_extended_model(extended_model& model, const world_model& world, const decoded_frame& frame);

}  // namespace quorvane
