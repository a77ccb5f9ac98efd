#include "extended/extended_model.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "extended/update_steps.hpp"
#include "game/random_sequence.hpp"
#include "game/simulation.hpp"
#include "model/object_tracking.hpp"
#include "model/sent_commands.hpp"

namespace quorvane {

namespace {

using namespace extended_steps;

// Where the intruder's entry goes in the list: after the leading run of shots.
std::size_t entry_index(const decoded_frame& frame) {
    std::size_t i = 0;
    while (i < frame.objects.size() && i < shot_entries && frame.objects[i].kind == object_kind::shot) ++i;
    return i;
}

// Whether the first track that takes an item in this update expects one at the display pixel
// (x, y): a rock moved on by its velocity, or an explosion where it stands.
bool first_track_expects(const world_model& tracks, std::int32_t x, std::int32_t y, std::int32_t advanced) {
    for (const track& t : tracks.tracks) {
        if (t.life <= 1) continue;
        const std::int32_t frames = t.life == life_lasting ? advanced : 0;
        const point at = wrap_position({t.x + t.vx * frames, t.y + t.vy * frames});
        const std::int32_t dx = (at.x >> 3) - x;
        const std::int32_t dy = (at.y >> 3) + 128 - y;
        return dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1;
    }
    return false;
}

// Whether the item at the entry's place is the intruder's entry. The intruder, or an explosion
// before the ship, or one where the last entry was, is; an explosion in a frame without the
// ship where the first rock track expects an item is that rock's.
bool entry_is_intruders(const extended_model& model, const decoded_frame& frame, std::size_t i,
                        std::int32_t advanced) {
    if (i >= frame.objects.size()) return false;
    const screen_object& item = frame.objects[i];
    if (item.kind == object_kind::intruder) return true;
    if (!is_explosion(item.kind)) return false;
    if (i + 1 < frame.objects.size() && frame.objects[i + 1].kind == object_kind::ship) return true;
    const point at{fine_x(item.x), fine_y(item.y)};
    if (model.entry_taken != 0 && near(at, {model.entry_x, model.entry_y}, 16 * advanced + 16)) return true;
    return !first_track_expects(model.rock_tracks, item.x, item.y, advanced);
}

// The update's elapsed frames: the game model run through them under the commands the server
// ran, with what the steps after compare against.
struct elapsed_frames {
    bool known_before = false;           // the random position was known before them
    std::int32_t position_before = -1;   // and was this
    std::array<std::int8_t, rock_slots> lives_before{};
    std::array<rock_slot, rock_slots> stepped{};  // the rocks after them, before any sighting
};

elapsed_frames step_elapsed_frames(extended_model& model, const world_model& world) {
    game_state& state = model.observed;
    elapsed_frames elapsed;
    elapsed.known_before = state.random_pos >= 0;
    elapsed.position_before = state.random_pos;
    for (std::size_t i = 0; i < rock_slots; ++i) elapsed.lives_before[i] = state.rocks[i].life;
    for (std::int32_t n = 0; n < world.frames_advanced; ++n) {
        step_frame(state, elapsed_command(world, n));
    }
    model.frame += world.frames_advanced;
    elapsed.stepped = state.rocks;
    return elapsed;
}

// The object pass of the world model, with its own reading of the entry: the rock items go to
// this model's tracks.
void read_rock_items(extended_model& model, const world_model& world, const decoded_frame& frame) {
    const std::size_t entry = entry_index(frame);
    const bool taken = entry_is_intruders(model, frame, entry, world.frames_advanced);
    std::size_t rocks_from = entry + (taken ? 1 : 0);
    if (rocks_from < frame.objects.size() && frame.objects[rocks_from].kind == object_kind::ship) ++rocks_from;
    model.rock_tracks.frames_advanced = world.frames_advanced;
    model.rock_tracks.frames_lost = world.frames_lost;
    update_tracks(model.rock_tracks, std::span<const screen_object>(frame.objects).subspan(std::min(rocks_from, frame.objects.size())));
    model.entry_taken = taken ? 1 : 0;
    if (taken) {
        model.entry_x = fine_x(frame.objects[entry].x);
        model.entry_y = fine_y(frame.objects[entry].y);
    }
}

// Each rock from its track: a young fragment or a rock still collecting sightings at the motion
// they allow.
void follow_rocks(extended_model& model, const elapsed_frames& elapsed) {
    game_state& state = model.observed;
    const auto& tracks = model.rock_tracks.tracks;
    bool refuted = false;
    for (std::size_t i = 0; i < rock_slots; ++i) {
        sync_rock(tracks[i], state.rocks[i]);
        // A fragment the model made under a known position agrees with its first sighting.
        const bool foreseen = elapsed.known_before && (state.rocks[i].vx != 0 || state.rocks[i].vy != 0);
        if (elapsed.known_before && !foreseen && made_fragments_near(tracks[i], elapsed.lives_before, elapsed.stepped))
            refuted = true;
        note_fragment(model, i, tracks[i], foreseen, elapsed.stepped);
        if (place_fragment(model.fragments[i], tracks[i], state.rocks[i])) continue;
        refine_new_rock(state.rocks[i], tracks[i]);
        guess_fragment(model, state.rocks[i], tracks[i]);
    }
    // A split the model made whose fragments are not where its bytes put them: the position
    // was not the game's (the intruder, say, took bytes the model could not count).
    if (refuted) {
        model.wave.random_locked = 0;
        state.random_pos = -1;
    }
}

// The splits of this update: those the model made that the game did not, and those it did not
// foresee, whose fragments tell the position.
void follow_splits(extended_model& model, const world_model& world, const elapsed_frames& elapsed) {
    model.frames_in_update = world.frames_advanced;
    model.splits_in_update = 0;
    drop_false_splits(model, elapsed.lives_before, elapsed.stepped);
    const bool one_byte = model.observed.random_pos >= 0 && world.frames_advanced == 1 &&
                          model.observed.random_pos == (elapsed.position_before + 1) % random_period;
    note_splits(model, model.rock_tracks, elapsed.stepped, one_byte ? elapsed.position_before : -1);
    resolve_split(model, model.rock_tracks);
}

void place_wave_rocks(extended_model& model) {
    const auto& tracks = model.rock_tracks.tracks;
    for (std::size_t i = 0; i < rock_slots; ++i) {
        if (tracks[i].life != life_lasting || tracks[i].locked != 0) model.wave_entries[i].known = 0;
        place_wave_rock(model.wave_entries[i], tracks[i], model.observed.rocks[i], model.frame);
    }
}

// What the next update compares with: each track as this one leaves it, and the least position
// the game's can be.
void remember_for_next_update(extended_model& model, const world_model& world) {
    for (std::size_t i = 0; i < track_count; ++i) {
        const track& t = model.rock_tracks.tracks[i];
        model.track_before[i] = t.life != life_lasting ? 0 : (t.locked != 0 ? 2 : 1);
    }
    if (model.observed.random_pos >= 0) {
        model.floor_position = model.observed.random_pos;
    } else if (model.floor_position >= 0) {
        const std::int32_t counted = world.frames_advanced + model.splits_in_update * 2 * bytes_per_fragment;
        model.floor_position = (model.floor_position + counted) % random_period;
    }
}

}  // namespace

void reset_extended_model(extended_model& model) {
    model = extended_model{};
    reset_model(model.rock_tracks);
}

void update_extended_model(extended_model& model, const world_model& world, const decoded_frame& frame) {
    if (world.frame == nullptr || world.frames_advanced <= 0) return;
    const elapsed_frames elapsed = step_elapsed_frames(model, world);
    follow_ship(model.ship, world, frame);
    put_ship(model.ship, model.observed);
    read_rock_items(model, world, frame);
    follow_rocks(model, elapsed);
    follow_shots(model, world);
    sync_intruder_and_phase(model.observed, world);
    follow_splits(model, world, elapsed);
    follow_random_position(model, world);
    place_wave_rocks(model);
    remember_for_next_update(model, world);
    model.valid = 1;
}

}  // namespace quorvane
