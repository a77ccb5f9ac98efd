#pragma once

// The steps of update_extended_model, one subsystem a file, and the few things they share.
// Each step reads the world model and the frame of the update and writes the extended model's
// record; update_extended_model (extended_model.cpp) runs them in the order of its frame:
//   the elapsed frames stepped on the game model, then
//   follow_ship, put_ship                              ship_candidates.cpp
//   the rock items to this model's own tracks, then per rock
//     note_fragment, place_fragment, refine_new_rock,
//     guess_fragment                                   fragments.cpp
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

void take_sighted_motion(rock_slot& rock, const shot_sightings& sightings);
void refine_new_rock(rock_slot& rock, const track& source);
void guess_fragment(const extended_model& model, rock_slot& rock, const track& source);
void note_fragment(extended_model& model, std::size_t i, const track& source, bool foreseen,
                   const std::array<rock_slot, rock_slots>& stepped);
bool made_fragments_near(const track& source, const std::array<std::int8_t, rock_slots>& lives_before,
                         const std::array<rock_slot, rock_slots>& stepped);
bool place_fragment(const fragment_origin& origin, const track& source, rock_slot& rock);

// --- The shots (shots.cpp) -------------------------------------------------------------------

void follow_shots(extended_model& model, const world_model& world);

// --- Splits the model did not foresee (splits.cpp) -------------------------------------------

// A parent as the model stepped it through the frame of its split (`moved`), where the hit
// found it: the model moved it on through the frame unless it foresaw the hit itself.
split_parent parent_found(const rock_slot& moved);

void drop_false_splits(extended_model& model, const std::array<std::int8_t, rock_slots>& lives_before,
                       const std::array<rock_slot, rock_slots>& stepped);
void note_splits(extended_model& model, const world_model& world, const std::array<rock_slot, rock_slots>& stepped,
                 std::int32_t frame_start);
void resolve_split(extended_model& model, const world_model& world);

// --- The wave and the random position (random_position.cpp) ----------------------------------

void place_wave_rock(const wave_entry_record& entry, const track& source, rock_slot& rock, std::int64_t frame);
void follow_random_position(extended_model& model, const world_model& world);

}  // namespace quorvane::extended_steps
