#pragma once

// The steps of update_extended_model, one subsystem a file, and the few things they share.
// Each step reads the world model and the frame of the update and writes the extended model's
// state; update_extended_model (extended_model.cpp) runs them in the order of its frame:
//   the elapsed frames stepped on the game model, then
//   follow_ship, put_ship                              ship_candidates.cpp
//   the rock items to this model's own tracks, then per rock
//     made_fragments_near, note_fragment,
//     place_fragment, refine_new_rock, guess_fragment  fragments.cpp
//   follow_shots                                       shots.cpp
//   drop_false_splits, note_splits, resolve_split      splits.cpp
//   follow_random_position, place_wave_rock            random_position.cpp

#include <array>
#include <cstdint>

#include "extended/extended_model.hpp"
#include "extended/shot_sightings.hpp"
#include "game/game_state.hpp"
#include "model/geometry.hpp"
#include "model/world_model.hpp"
#include "screen/decoded_frame.hpp"

namespace quorvane::extended_steps {

constexpr std::int32_t fragment_reach = 128;  // fine units from the parent to a new fragment
constexpr std::int32_t bytes_per_fragment = 6;
constexpr std::int32_t fragment_speed_limit = 31;  // fine units a frame, the game model's bound
// How far before and after the least position the model counted a split's bytes are looked
// for first.
constexpr std::int32_t floor_slack = 16;
constexpr std::int32_t floor_reach = 240;

// Within `reach` fine units on both axes, on the torus.
inline bool near(point a, point b, std::int32_t reach) {
    const point d = wrap_delta(a, b);
    return d.x >= -reach && d.x <= reach && d.y >= -reach && d.y <= reach;
}

// --- The ship (ship_candidates.cpp) ----------------------------------------------------------

// Steps the ship's candidates through the elapsed frames under the commands the server ran,
// then keeps those the frame's ship item and outline allow.
void follow_ship(ship_estimate& ship, const world_model& world, const decoded_frame& frame);
// The ship of the observed state: the middle candidate of the heading taken on each axis.
void put_ship(const ship_estimate& ship, game_state& state);

// --- New rocks and young fragments (fragments.cpp) -------------------------------------------

// The rock at the motion its sightings allow, its own kept where it fits.
void take_sighted_motion(rock_slot& rock, const shot_sightings& sightings);
// A rock whose track is still collecting sightings, as its sightings allow it.
void refine_new_rock(rock_slot& rock, const track& source);
// A fragment seen once, of a split not foreseen: it moves as its parent did, for now.
void guess_fragment(const extended_model& model, rock_slot& rock, const track& source);
// Notes the parent of a fragment seen for the first time, of a split not foreseen.
void note_fragment(extended_model& model, std::size_t i, const track& source, bool foreseen,
                   const std::array<rock_slot, rock_slots>& stepped);
// Whether a new track lies near a rock the model split in this update.
bool made_fragments_near(const track& source, const std::array<std::int8_t, rock_slots>& lives_before,
                         const std::array<rock_slot, rock_slots>& stepped);
// A young fragment of a split not foreseen at its likeliest motion; false when none fits.
bool place_fragment(const fragment_origin& origin, const track& source, rock_slot& rock);

// --- The shots (shots.cpp) -------------------------------------------------------------------

// The shots as sync_shots takes them, each followed by its sightings.
void follow_shots(extended_model& model, const world_model& world);

// --- Splits the model did not foresee (splits.cpp) -------------------------------------------

// A parent as the model stepped it through the frame of its split (`moved`), where the hit
// found it: the model moved it on through the frame unless it foresaw the hit itself.
split_parent parent_found(const rock_slot& moved);

// A split made under a known position that the game did not make: the position is lost.
void drop_false_splits(extended_model& model, const std::array<std::int8_t, rock_slots>& lives_before,
                       const std::array<rock_slot, rock_slots>& stepped);
// Notes the splits of this update that the position did not foresee.
void note_splits(extended_model& model, const world_model& world, const std::array<rock_slot, rock_slots>& stepped,
                 std::int32_t frame_start);
// Narrows the positions the split followed can have come from; one left gives the position.
void resolve_split(extended_model& model, const world_model& world);

// --- The wave and the random position (random_position.cpp) ----------------------------------

// A young wave rock at the motion its known entry and its sightings allow.
void place_wave_rock(const wave_entry_record& entry, const track& source, rock_slot& rock, std::int64_t frame);
// The wave's weight and the random lock, by the decision's own rules, on this model's state.
void follow_random_position(extended_model& model, const world_model& world);

}  // namespace quorvane::extended_steps
